// Call sequences on the peer library's C interface with hostile arguments:
// NULL pointers, zero and huge sizes, invalid and unknown identifiers, calls
// before ZentraInit and after ZentraShutdown, and calls made from inside the
// library's own listener callbacks. What the network would deliver (sign-in
// results, lobby records, lobby messages, packets, pings, user data) is put
// on the library's facade scheduler as the internal thread puts it; every
// endpoint is a closed port on 127.0.0.1, so nothing leaves the machine.
//
// An input is a sequence of operations: one byte picks the operation, the
// bytes after it pick its arguments from small tables (or are taken as they
// are). Missing bytes read as 0. Each input ends with ZentraShutdown.
//
// Oracles: AddressSanitizer and UndefinedBehaviorSanitizer (a size that is
// copied before it is checked runs off the end of the input buffers), no
// exception out of a C function, no hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Zentra/IZentra.h"
#include "Zentra/ZentraC.h"
#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "ZentraPeer/Source/Api/ZentraFacade.h"

namespace {

using namespace zentra::peer;
using namespace zentra::peer::facade;

// Input and output buffers. Sizes beyond them are passed on purpose: the
// library must refuse those before it touches the bytes.
constexpr std::size_t kBufferSize = 128 * 1024;
// Source of every outgoing payload that Data hands out: 128 KiB of 'd' bytes. Size can still pick
// lengths up to 0xffffffff, so any read past the end of this buffer lands outside it, where
// AddressSanitizer reports it.
std::vector<uint8_t> gData(kBufferSize, 'd');
// The one destination for every copy-out call (user data, lobby data, lobby messages, packets). It
// is zero-filled once and then reused across operations and inputs without being cleared.
std::vector<uint8_t> gOut(kBufferSize);

// A cursor over the fuzzer's bytes. No read ever fails: past the end, each byte reads as 0. An
// operation cut short still runs with zero arguments, and Empty is what ends Run's loop.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return position_ >= size_; }
    uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
    // Big-endian: the bytes 01 02 03 04 give 0x01020304. With only 0xAB 0xCD left, the two missing
    // bytes read as 0, so the result is 0xABCD0000.
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
        return value;
    }
    // Takes eight bytes through two U32 reads; each missing byte reads as 0.
    uint64_t U64() { return (uint64_t{U32()} << 32) | U32(); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Texts handed to the library live until the input ends.
std::deque<std::string> gTexts;

// Builds the identifier through the library's own encoding, so Id's typed cases are values the
// library can produce itself.
vyx::ZentraID Typed(uint8_t type, uint64_t id) {
    return vyx::ZentraID::FromRealId(type, id);
}

// Identifiers as a hostile server could send them: any 64 bits, unchecked.
vyx::UserID RawUser(uint64_t value) {
    // Splits the 64 bits into a low and a high 32-bit half with no check, so any pattern from Id
    // reaches the constructor, 0 and all ones included.
    return vyx::UserID(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}
// Same unchecked split as RawUser, for lobby identifiers.
vyx::LobbyID RawLobby(uint64_t value) {
    return vyx::LobbyID(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

// One byte modulo 11 picks the case. For example, byte 13 gives 13 % 11 = 2, this user's id. Byte
// 20 gives 9, which falls to default and takes eight more raw bytes; so does 10.
uint64_t Id(Input& in) {
    switch (in.Byte() % 11) {
        case 0:
            return 0;
        case 1:
            return ~uint64_t{0};
        case 2:
            return Typed(vyx::ZentraID::TYPE_USER, 8).ToUint64();  // this user
        case 3:
            return Typed(vyx::ZentraID::TYPE_USER, 9).ToUint64();  // a member
        case 4:
            return Typed(vyx::ZentraID::TYPE_LOBBY, 3).ToUint64();
        case 5:
            return Typed(vyx::ZentraID::TYPE_LOBBY, 77).ToUint64();
        case 6:
            return (uint64_t{5} << 56) | 1;  // unknown type
        case 7:
            return Typed(vyx::ZentraID::TYPE_USER, 0).ToUint64();
        case 8:
            return Typed(vyx::ZentraID::TYPE_LOBBY, 0).ToUint64();
        default:
            return in.U64();
    }
}

// A byte below 200 indexes the 15-entry table modulo 15: byte 14 gives 0xffffffff and byte 199
// gives 199 % 15 = 4, so 100. Bytes 200 to 255 read four raw bytes instead.
uint32_t Size(Input& in) {
    // Around 4096, 16384 and 65536 the table holds the value one below, the value itself and, for
    // the first two, one above, so a length bound is tried on both sides.
    static const uint32_t kSizes[] = {0,     1,     2,       8,           100,
                                      4095,  4096,  4097,    16383,       16384,
                                      16385, 65536, 1 << 20, 0x7fffffffu, 0xffffffffu};
    const uint8_t pick = in.Byte();
    if (pick < 200) return kSizes[pick % (sizeof kSizes / sizeof kSizes[0])];
    return in.U32();
}

// Sizes of what is put on the scheduler: never beyond the output buffer.
uint32_t SmallSize(Input& in) {
    // Caps at 64 KiB, half of the 128 KiB output buffer: a picked 0xffffffff becomes 65536.
    return std::min<uint32_t>(Size(in), 64 * 1024);
}

// A byte that is a multiple of 5 (0, 5, ..., 250) gives NULL. Any other byte gives the 'd' buffer.
const void* Data(Input& in) {
    return in.Byte() % 5 == 0 ? nullptr : gData.data();
}

// Same one-in-five odds of NULL. A non-null result always points at the start of gOut.
char* Out(Input& in) {
    return in.Byte() % 5 == 0 ? nullptr : reinterpret_cast<char*>(gOut.data());
}

// Eight kinds of text: NULL, empty, a short literal, strings of 1022, 1023, 4095 or 4096
// characters, or up to 15 input bytes. The last five are stored in gTexts and returned from its
// back element.
const char* Text(Input& in) {
    switch (in.Byte() % 8) {
        case 0:
            return nullptr;
        case 1:
            return "";
        case 2:
            return "client";
        case 3:
            // These four lengths come in pairs one apart, so a length limit near 1023 or 4096
            // characters is met just below it and at it.
            gTexts.emplace_back(1022, 'k');
            break;
        case 4:
            gTexts.emplace_back(1023, 'k');
            break;
        case 5:
            gTexts.emplace_back(4095, 'v');
            break;
        case 6:
            gTexts.emplace_back(4096, 'v');
            break;
        default: {
            std::string text;
            // The count runs from 0 to 15. Once the input is exhausted the count byte reads 0, so
            // the text is empty.
            for (uint8_t n = in.Byte() % 16; n > 0; --n) {
                const char c = static_cast<char>(in.Byte());
                // A NUL would cut the C string short, so it is replaced by '.'. That way the
                // text's length equals the number of bytes taken.
                text.push_back(c == '\0' ? '.' : c);
            }
            gTexts.push_back(text);
        }
    }
    // Adding to a std::deque at its end does not move existing elements, so every pointer returned
    // earlier stays valid until gTexts.clear() at the end of the input.
    return gTexts.back().c_str();
}

// Turns NULL into an empty string where a std::string is needed, because a std::string cannot be
// built from a null pointer.
std::string OwnText(Input& in) {
    const char* text = Text(in);
    return text ? text : "";
}

// Drops the event when the factory's instance is not a ZentraFacade or has no context, for example
// before ZentraInit or after ZentraShutdown. Otherwise it schedules the event on the facade
// scheduler.
void Inject(const std::shared_ptr<FacadeEvent>& event) {
    auto* facade = dynamic_cast<ZentraFacade*>(zentra::api::ZentraFactory::instance);
    if (facade == nullptr || !facade->GetFacadeContext()) return;
    facade->GetFacadeContext()->GetFacadeScheduler()->Schedule(event);
}

// One byte in eight gives a null lobby. Otherwise the lobby gets an Id-chosen id, an owner from 0
// to 3, any maximum from 0 to 255, 0 to 4 members and 0 to 2 properties.
vyx::LobbyPtr Record(Input& in) {
    if (in.Byte() % 8 == 0) return nullptr;
    auto lobby = std::make_shared<vyx::Lobby>();
    lobby->SetLobbyID(RawLobby(Id(in)));
    // The owner and the members draw from the same range, 0 to 3. So the owner may be a listed
    // member or no member at all, and two members may share an id.
    lobby->SetOwner(vyx::LobbyMemberID(in.Byte() % 4));
    lobby->SetMaxMembers(in.Byte());
    for (uint8_t n = in.Byte() % 5; n > 0; --n) {
        vyx::LobbyMember member;
        const vyx::LobbyMemberID memberId(in.Byte() % 4);
        const vyx::UserID user = RawUser(Id(in));
        member.SetInfo(vyx::ZentraLobbyMemberInfo(memberId, user, 5));
        // Half of the members get one property. The key is bound to a local before the value is
        // read, because the evaluation order of function arguments is unspecified.
        if (in.Byte() % 2) {
            const std::string key = OwnText(in);
            member.GetProperties().Set(key, OwnText(in));
        }
        lobby->GetMembers().push_back(member);
    }
    for (uint8_t n = in.Byte() % 3; n > 0; --n) {
        const std::string key = OwnText(in);
        lobby->GetProperties().Set(key, OwnText(in));
    }
    return lobby;
}

// Declared ahead because callbacks re-enter Run through Nested, while Run reaches Register, and so
// the listener, through One.
void Run(Input& in, int depth);

// Registered for every listener type; each callback carries on with a few
// more operations of the input from inside the library's call.
class Listener : public zentra::api::ILobbyListListener,
                 public zentra::api::ILobbyCreatedListener,
                 public zentra::api::ILobbyEnteredListener,
                 public zentra::api::ILobbyLeftListener,
                 public zentra::api::ILobbyDataListener,
                 public zentra::api::ILobbyMemberStateListener,
                 public zentra::api::ILobbyOwnerChangeListener,
                 public zentra::api::IAuthListener,
                 public zentra::api::ILobbyMessageListener,
                 public zentra::api::INetworkingListener,
                 public zentra::api::IServerNetworkingListener,
                 public zentra::api::IUserDataListener {
public:
    // Every callback ignores its arguments. It only runs more operations while still inside the
    // library's dispatch.
    void OnLobbyList(uint32_t, bool) override { Nested(); }
    void OnLobbyCreated(const zentra::api::ZentraID&, zentra::api::LobbyCreateResult) override {
        Nested();
    }
    void OnLobbyEntered(const zentra::api::ZentraID&, zentra::api::LobbyEnterResult) override {
        Nested();
    }
    void OnLobbyLeft(const zentra::api::ZentraID&, bool) override { Nested(); }
    void OnLobbyDataUpdated(const zentra::api::ZentraID&, const zentra::api::ZentraID&) override {
        Nested();
    }
    void OnLobbyMemberStateChanged(const zentra::api::ZentraID&, const zentra::api::ZentraID&,
                                   zentra::api::LobbyMemberStateChange) override {
        Nested();
    }
    void OnLobbyOwnerChanged(const zentra::api::ZentraID&, const zentra::api::ZentraID&) override {
        Nested();
    }
    void OnAuthSuccess() override { Nested(); }
    void OnAuthFailure(FailureReason) override { Nested(); }
    void OnAuthLost() override { Nested(); }
    void OnLobbyMessageReceived(const zentra::api::ZentraID&, const zentra::api::ZentraID&,
                                uint32_t, uint32_t) override {
        Nested();
    }
    void OnP2PPacketAvailable(uint32_t, uint8_t) override { Nested(); }
    void OnUserDataUpdated() override { Nested(); }

    // Passes each listener type together with this object cast to the matching interface. With
    // multiple inheritance, each interface lives in its own subobject, so a plain this would not
    // point at the right one. Twelve types in all.
    template <class F>
    void ForEachType(F&& f) {
        using namespace zentra::api;
        f(LOBBY_LIST, static_cast<ILobbyListListener*>(this));
        f(LOBBY_CREATED, static_cast<ILobbyCreatedListener*>(this));
        f(LOBBY_ENTERED, static_cast<ILobbyEnteredListener*>(this));
        f(LOBBY_LEFT, static_cast<ILobbyLeftListener*>(this));
        f(LOBBY_DATA, static_cast<ILobbyDataListener*>(this));
        f(LOBBY_MEMBER_STATE, static_cast<ILobbyMemberStateListener*>(this));
        f(LOBBY_OWNER_CHANGE, static_cast<ILobbyOwnerChangeListener*>(this));
        f(AUTH, static_cast<IAuthListener*>(this));
        f(LOBBY_MESSAGE, static_cast<ILobbyMessageListener*>(this));
        f(NETWORKING, static_cast<INetworkingListener*>(this));
        f(SERVER_NETWORKING, static_cast<IServerNetworkingListener*>(this));
        f(USER_DATA, static_cast<IUserDataListener*>(this));
    }

    // Null outside an input, so callbacks fired during the final ZentraShutdown run nothing.
    Input* input = nullptr;
    // The current nesting level; 0 is the top-level Run.
    int depth = 0;

private:
    // Stops at depth 3, so callbacks nest at most three levels deep. Every level consumes bytes
    // from the same Input, so the outer level resumes after them.
    void Nested() {
        if (input == nullptr || depth >= 3) return;
        ++depth;
        Run(*input, depth);
        --depth;
    }
};

// A single global object, so it outlives every registration; the registrar holds plain pointers to
// it.
Listener gListener;

// Does nothing when no registrar is returned. Repeated calls register or unregister the same
// object again for all twelve types.
void Register(bool on) {
    ZentraListenerRegistrarHandle* registrar = ZentraGetListenerRegistrar();
    if (registrar == nullptr) return;
    gListener.ForEachType([&](zentra::api::ListenerType type, zentra::api::IZentraListener* l) {
        if (on) {
            registrar->Register(type, l);
        } else {
            registrar->Unregister(type, l);
        }
    });
}

// One byte modulo 15 picks among fourteen named events; picks 14, 29 and so on fall to default.
void InjectEvent(Input& in) {
    switch (in.Byte() % 15) {
        case 0: {
            const vyx::UserID user = RawUser(Id(in));
            Inject(std::make_shared<AuthSuccessFacadeEvent>(user, OwnText(in)));
            break;
        }
        case 1:
            Inject(std::make_shared<AuthFailureFacadeEvent>(in.U32()));
            break;
        case 2:
            Inject(std::make_shared<AuthLostFacadeEvent>());
            break;
        case 3:
            Inject(std::make_shared<LobbyCreatedFacadeEvent>(Record(in), in.Byte() % 3));
            break;
        case 4: {
            const vyx::LobbyID id = RawLobby(Id(in));
            Inject(std::make_shared<LobbyEnteredFacadeEvent>(id, Record(in), in.Byte() % 5));
            break;
        }
        case 5: {
            std::vector<vyx::LobbyPtr> lobbies;
            for (uint8_t n = in.Byte() % 4; n > 0; --n) lobbies.push_back(Record(in));
            // The flag is true for one byte in four.
            Inject(LobbyFacadeEventFactory().CreateLobbyListEvent(lobbies, in.Byte() % 4 == 0));
            break;
        }
        case 6: {
            const vyx::LobbyPtr lobby = Record(in);
            Inject(std::make_shared<LobbyDataUpdatedFacadeEvent>(lobby, vyx::ZentraID(Id(in))));
            break;
        }
        case 7: {
            const vyx::LobbyPtr lobby = Record(in);
            const vyx::ZentraID member(Id(in));
            Inject(std::make_shared<LobbyMemberStateChangedFacadeEvent>(lobby, member, in.U32()));
            break;
        }
        case 8: {
            const vyx::LobbyPtr lobby = Record(in);
            Inject(std::make_shared<LobbyOwnerChangedFacadeEvent>(lobby, vyx::ZentraID(Id(in))));
            break;
        }
        case 9: {
            const vyx::LobbyID id = RawLobby(Id(in));
            const uint32_t size = SmallSize(in);
            // One message object is shared by all the events below, so the library sees the same
            // pointer queued up to eight times.
            auto message =
                std::make_shared<LobbyMessage>(std::string(size, 'm'), vyx::ZentraID(Id(in)));
            for (uint32_t n = in.Byte() % 8 + 1; n > 0; --n) {
                Inject(std::make_shared<LobbyMessageReceivedFacadeEvent>(id, message));
            }
            break;
        }
        case 10: {
            // A second cap, 16 KiB, on top of SmallSize's 64 KiB.
            const uint32_t size = std::min<uint32_t>(SmallSize(in), 16 * 1024);
            const uint8_t flags = in.Byte();
            const vyx::ZentraID sender(Id(in));
            // From 1 to 16 packets, each a separate object, all with the same sender and flags.
            for (uint32_t n = in.Byte() % 16 + 1; n > 0; --n) {
                auto packet = std::make_shared<NetworkPacket>(std::string(size, 'p'), flags);
                packet->SetSender(sender);
                Inject(std::make_shared<NetworkPacketReceivedFacadeEvent>(packet));
            }
            break;
        }
        case 11: {
            // Up to two users. A repeated user id overwrites its earlier ping.
            auto pings = std::make_shared<FacadeContext::PingTable>();
            for (uint8_t n = in.Byte() % 3; n > 0; --n) {
                (*pings)[RawUser(Id(in))] = in.U32();
            }
            Inject(std::make_shared<UpdatePingsFacadeEvent>(pings));
            break;
        }
        case 12: {
            vyx::Properties data;
            for (uint8_t n = in.Byte() % 3; n > 0; --n) {
                const std::string key = OwnText(in);
                data.Set(key, OwnText(in));
            }
            Inject(std::make_shared<UpdateUserDataFacadeEvent>(data));
            break;
        }
        case 13:
            Inject(std::make_shared<LeaveLobbyFacadeEvent>(RawLobby(Id(in))));
            break;
        default: {
            const vyx::LobbyID id = RawLobby(Id(in));
            Inject(std::make_shared<LobbyDataNotifyFacadeEvent>(id, vyx::ZentraID(Id(in))));
        }
    }
}

// One byte modulo 64 picks the operation. Picks 0 to 51 call the C interface directly, and the
// twelve picks 52 to 63 inject an event. The locals below give the out-parameters real storage
// when they are not NULL.
void One(Input& in) {
    uint32_t size = 0;
    uint64_t sender = 0;
    bool flag = false;
    switch (in.Byte() % 64) {
        case 0:
            // A quarter of the calls pass fuzzed texts, NULL included. The rest use a fixed pair.
            if (in.Byte() % 4 == 0) {
                // Read into a local first so the client id comes before the secret; the order of
                // argument evaluation is unspecified. The same pattern recurs in the cases below.
                const char* id = Text(in);
                ZentraInit(id, Text(in));
            } else {
                ZentraInit("client", "secret");
            }
            break;
        case 1:
            ZentraProcessData();
            break;
        case 2:
            ZentraShutdown();
            break;
        case 3:
            GetZentraInstance();
            break;
        case 4:
            Register(true);
            break;
        case 5:
            Register(false);
            break;
        case 6:
            if (ZentraLoggerHandle* logger = ZentraGetLogger()) {
                const char* text = Text(in);
                // The text goes in as an argument to "%s", never as the format, so fuzzed bytes
                // are not read as format directives.
                logger->Info("%s", text ? text : "");
            }
            break;
        case 7:
            // Measuring the returned string makes AddressSanitizer check that it is readable up to
            // a terminator.
            if (const char* name = ZentraFriendsGetPersonaName()) (void)std::strlen(name);
            break;
        case 8:
            ZentraUserSignedIn();
            break;
        case 9:
            ZentraUserGetZentraID();
            break;
        case 10:
            ZentraUserSignInWithZentra();
            break;
        case 11: {
            const void* data = Data(in);
            const uint32_t length = Size(in);
            ZentraUserSignInWithSteam(data, length, Text(in));
            break;
        }
        case 12: {
            const char* login = Text(in);
            ZentraUserSignInWithCredentials(login, Text(in));
            break;
        }
        case 13:
            ZentraUserRequestUserData();
            break;
        case 14:
            if (const char* value = ZentraUserGetUserData(Text(in))) (void)std::strlen(value);
            break;
        case 15: {
            const char* key = Text(in);
            ZentraUserSetUserData(key, Text(in));
            break;
        }
        case 16:
            ZentraUserGetUserDataCount();
            break;
        case 17: {
            // The index stays between 0 and 3, so it lands on entries that may exist as well as
            // just past them.
            const uint32_t index = in.Byte() % 4;
            char* key = Out(in);
            const uint32_t keyLength = Size(in);
            char* value = Out(in);
            ZentraUserGetUserDataByIndex(index, key, keyLength, value, Size(in));
            break;
        }
        case 18:
            ZentraUserDeleteUserData(Text(in));
            break;
        case 19: {
            const uint32_t type = in.U32();
            ZentraMatchmakingCreateLobby(type, in.Byte());
            break;
        }
        case 20:
            ZentraMatchmakingRequestLobbyList();
            break;
        case 21: {
            const char* key = Text(in);
            const char* value = Text(in);
            ZentraMatchmakingAddRequestLobbyListStringFilter(key, value, in.U32());
            break;
        }
        case 22: {
            const char* key = Text(in);
            const int32_t value = static_cast<int32_t>(in.U32());
            ZentraMatchmakingAddRequestLobbyListNumericalFilter(key, value, in.U32());
            break;
        }
        case 23: {
            const char* key = Text(in);
            ZentraMatchmakingAddRequestLobbyListNearValueFilter(key,
                                                                static_cast<int32_t>(in.U32()));
            break;
        }
        case 24:
            ZentraMatchmakingGetLobbyByIndex(in.Byte() % 4);
            break;
        case 25:
            ZentraMatchmakingJoinLobby(Id(in));
            break;
        case 26:
            ZentraMatchmakingLeaveLobby(Id(in));
            break;
        case 27:
            ZentraMatchmakingGetMaxNumLobbyMembers(Id(in));
            break;
        case 28:
            ZentraMatchmakingGetNumLobbyMembers(Id(in));
            break;
        case 29: {
            const uint64_t lobby = Id(in);
            ZentraMatchmakingGetLobbyMemberByIndex(lobby, in.Byte() % 6);
            break;
        }
        case 30:
            ZentraMatchmakingRequestLobbyData(Id(in));
            break;
        case 31: {
            const uint64_t lobby = Id(in);
            if (const char* value = ZentraMatchmakingGetLobbyData(lobby, Text(in))) {
                (void)std::strlen(value);
            }
            break;
        }
        case 32: {
            const uint64_t lobby = Id(in);
            const char* key = Text(in);
            ZentraMatchmakingSetLobbyData(lobby, key, Text(in));
            break;
        }
        case 33:
            ZentraMatchmakingGetLobbyDataCount(Id(in));
            break;
        case 34: {
            const uint64_t lobby = Id(in);
            const uint32_t index = in.Byte() % 4;
            char* key = Out(in);
            const uint32_t keyLength = Size(in);
            char* value = Out(in);
            ZentraMatchmakingGetLobbyDataByIndex(lobby, index, key, keyLength, value, Size(in));
            break;
        }
        case 35: {
            const uint64_t lobby = Id(in);
            ZentraMatchmakingDeleteLobbyData(lobby, Text(in));
            break;
        }
        case 36: {
            const uint64_t lobby = Id(in);
            const uint64_t member = Id(in);
            if (const char* value = ZentraMatchmakingGetLobbyMemberData(lobby, member, Text(in))) {
                (void)std::strlen(value);
            }
            break;
        }
        case 37: {
            const uint64_t lobby = Id(in);
            const char* key = Text(in);
            ZentraMatchmakingSetLobbyMemberData(lobby, key, Text(in));
            break;
        }
        case 38: {
            const uint64_t lobby = Id(in);
            ZentraMatchmakingGetLobbyMemberDataCount(lobby, Id(in));
            break;
        }
        case 39: {
            const uint64_t lobby = Id(in);
            const uint64_t member = Id(in);
            const uint32_t index = in.Byte() % 4;
            char* key = Out(in);
            const uint32_t keyLength = Size(in);
            char* value = Out(in);
            ZentraMatchmakingGetLobbyMemberDataByIndex(lobby, member, index, key, keyLength, value,
                                                       Size(in));
            break;
        }
        case 40: {
            const uint64_t lobby = Id(in);
            ZentraMatchmakingDeleteLobbyMemberData(lobby, Text(in));
            break;
        }
        case 41:
            ZentraMatchmakingGetLobbyOwner(Id(in));
            break;
        case 42: {
            const uint64_t lobby = Id(in);
            const void* data = Data(in);
            ZentraMatchmakingSendLobbyMessage(lobby, data, Size(in));
            break;
        }
        case 43: {
            const uint64_t lobby = Id(in);
            // The first byte decides the id source. Below 200, a second byte gives an id from 0 to
            // 7. Otherwise four more bytes give any 32-bit id.
            const uint32_t id = in.Byte() < 200 ? in.Byte() % 8 : in.U32();
            uint64_t* from = in.Byte() % 4 == 0 ? nullptr : &sender;
            char* out = Out(in);
            ZentraMatchmakingGetLobbyMessage(lobby, id, from, out, Size(in));
            break;
        }
        case 44: {
            flag = in.Byte() % 2;
            const uint64_t target = Id(in);
            const void* data = Data(in);
            const uint32_t length = Size(in);
            const uint8_t pick = in.Byte();
            // A pick below 128 gives 0, a pick from 128 to 239 gives 1, and 240 to 255 read an
            // arbitrary 32-bit value.
            const uint32_t sendType = pick < 128 ? 0 : pick < 240 ? 1 : in.U32();
            ZentraNetworkingSendP2PPacket(flag, target, data, length, sendType, in.Byte());
            break;
        }
        case 45:
        case 46: {
            // Cases 45 and 46 share this code, two chances in 64; this byte chooses Read or Peek.
            const bool read = in.Byte() % 2;
            flag = in.Byte() % 2;
            char* out = Out(in);
            const uint32_t length = Size(in);
            // Each out-pointer is NULL one time in four.
            uint32_t* sizeOut = in.Byte() % 4 == 0 ? nullptr : &size;
            uint64_t* senderOut = in.Byte() % 4 == 0 ? nullptr : &sender;
            const uint8_t channel = in.Byte();
            if (read) {
                ZentraNetworkingReadP2PPacket(flag, out, length, sizeOut, senderOut, channel);
            } else {
                ZentraNetworkingPeekP2PPacket(flag, out, length, sizeOut, senderOut, channel);
            }
            break;
        }
        case 47: {
            flag = in.Byte() % 2;
            uint32_t* sizeOut = in.Byte() % 4 == 0 ? nullptr : &size;
            ZentraNetworkingIsP2PPacketAvailable(flag, sizeOut, in.Byte());
            break;
        }
        case 48: {
            flag = in.Byte() % 2;
            ZentraNetworkingPopP2PPacket(flag, in.Byte());
            break;
        }
        case 49: {
            flag = in.Byte() % 2;
            ZentraNetworkingGetPingWith(flag, Id(in));
            break;
        }
        case 50: {
            // No statistics facade exists: each of these is refused.
            bool unlocked = false;
            uint32_t time = 0;
            const char* name = Text(in);
            ZentraStatsGetAchievement(name, &unlocked, &time, 0);
            ZentraStatsGetStatInt(name, 0);
            ZentraStatsSetStatFloat(name, 1.5f);
            ZentraStatsGetAchievementData(name, name);
            ZentraStatsRequestUserStatsAndAchievements(0);
            ZentraStatsStoreStatsAndAchievements();
            break;
        }
        case 51: {
            // Several passes: the results of the internal thread may come in.
            for (uint8_t n = in.Byte() % 8 + 1; n > 0; --n) ZentraProcessData();
            break;
        }
        default:
            InjectEvent(in);
            break;
    }
}

// At the top level the budget is -1. Since it is decremented only while positive, it never reaches
// 0 there. Inside a callback, byte 6 gives 6 % 4 + 1 = 3 operations.
void Run(Input& in, int depth) {
    // Inside a callback only a few operations; at the top, all of them.
    int budget = depth == 0 ? -1 : in.Byte() % 4 + 1;
    while (!in.Empty() && budget != 0) {
        One(in);
        if (budget > 0) --budget;
    }
}

}  // namespace

// Runs once before any input. It overwrites the endpoint settings, pointing them at port 1 on
// loopback.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every service is a closed port on this machine.
    for (const char* name : {"ZENTRA_ENDPOINT_AUTH", "ZENTRA_ENDPOINT_MULTIPLAYER",
                             "ZENTRA_ENDPOINT_USERS", "ZENTRA_ENDPOINT_GAMEPLAY",
                             "ZENTRA_ENDPOINT_NAT_DETECTION", "ZENTRA_ENDPOINT_DESKTOP_SERVICE"}) {
        ::setenv(name, "127.0.0.1:1", 1);
    }
    return 0;
}

// Binds the listener to this input and runs every operation. It then detaches the listener before
// ZentraShutdown, so shutdown callbacks stay inert.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    gListener.input = &in;
    gListener.depth = 0;
    Run(in, 0);
    gListener.input = nullptr;
    ZentraShutdown();
    // Cleared only after ZentraShutdown, so texts handed to the library stay valid through the
    // shutdown.
    gTexts.clear();
    return 0;
}
