/*
 * Turns each sign-in and user-data request into an internal event posted through the shared facade
 * context. Reads such as SignedIn, GetZentraID and the user-data getters are answered from what
 * the context already holds. SetUserData and DeleteUserData only record changes in
 * pendingChanges_, and SendPendingUserData later posts them together as one event. Reads never
 * consult pendingChanges_.
 */
#include "ZentraPeer/Source/Api/UserFacade.h"

#include "Zentra/Errors.h"
#include "ZentraPeer/Source/Api/FacadeSupport.h"
#include "ZentraPeer/Source/Api/IdConversion.h"
#include "ZentraPeer/Source/Api/InternalEvents.h"

namespace zentra::peer::facade {

UserFacade::UserFacade(const std::shared_ptr<FacadeContext>& context)
    : logger_("UserFacade", context->GetLoggerRoot()), context_(context) {}

bool UserFacade::SignedIn() {
    // Answers only from the ID the facade context holds; nothing is posted.
    return context_->GetZentraID().IsValid();
}

api::ZentraID UserFacade::GetZentraID() {
    return ToPublic(context_->GetZentraID());
}

void UserFacade::SignInWithZentra() {
    Post(*context_, std::make_shared<SignInWithZentraInternalEvent>());
}

void UserFacade::SignInWithSteam(const void* steamAppTicket, uint32_t steamAppTicketSize,
                                 const char* personaName) {
    // Checked before anything is copied.
    if (steamAppTicketSize > kMaxSteamTicketSize) {
        // Example: 5000 bytes throws and 4096 bytes passes, so the limit itself is allowed.
        throw api::FacadeInvalidArgumentError(
            "SignInWithSteam: given ticket has %lu bytes, which is more than max ticket size (%lu)",
            static_cast<unsigned long>(steamAppTicketSize),
            static_cast<unsigned long>(kMaxSteamTicketSize));
    }
    // A null ticket with size 0 passes this check and leads to an empty ticket being sent.
    if (steamAppTicket == nullptr && steamAppTicketSize != 0) {
        throw api::FacadeInvalidArgumentError("SignInWithSteam: no data given for %lu bytes",
                                              static_cast<unsigned long>(steamAppTicketSize));
    }
    std::string ticket;
    if (steamAppTicket != nullptr) {
        // The explicit size copies every byte, zeros included, so binary ticket data is kept
        // whole.
        ticket.assign(static_cast<const char*>(steamAppTicket), steamAppTicketSize);
    }
    Post(*context_,
         std::make_shared<SignInWithSteamInternalEvent>(ticket, TextOrEmpty(personaName)));
}

void UserFacade::SignInWithCredentials(const char* login, const char* password) {
    Post(*context_, std::make_shared<SignInWithCredentialsInternalEvent>(TextOrEmpty(login),
                                                                         TextOrEmpty(password)));
}

void UserFacade::RequestUserData() {
    Post(*context_, std::make_shared<RequestUserDataInternalEvent>());
}

const char* UserFacade::GetUserData(const char* key) {
    // Reads the context's cached data only, so a value set here but not yet sent by
    // SendPendingUserData is not seen.
    return context_->GetUserData().Get(TextOrEmpty(key)).c_str();
}

void UserFacade::SetUserData(const char* key, const char* value) {
    // The map keeps one change per key, so the last set or delete of a key before the next send is
    // the one that goes out.
    pendingChanges_[TextOrEmpty(key)] = TextOrEmpty(value);
}

uint32_t UserFacade::GetUserDataCount() {
    return static_cast<uint32_t>(context_->GetUserData().GetCount());
}

bool UserFacade::GetUserDataByIndex(uint32_t index, char* key, uint32_t keyLength, char* value,
                                    uint32_t valueLength) {
    const vyx::Properties& data = context_->GetUserData();
    // Valid indices run from 0 to count-1. An index out of range returns false and leaves both
    // buffers untouched.
    if (index >= data.GetCount()) return false;
    const vyx::Property& entry = data.GetByIndex(index);
    BufferCopy(entry.GetName(), key, keyLength);
    BufferCopy(entry.GetValue(), value, valueLength);
    return true;
}

void UserFacade::DeleteUserData(const char* key) {
    // A deletion is queued as the key with an empty value. Within one batch it replaces an earlier
    // set of that key, and a later set replaces it.
    pendingChanges_[TextOrEmpty(key)] = "";
}

void UserFacade::SendPendingUserData() {
    // No event is posted for an empty batch.
    if (pendingChanges_.empty()) return;
    Post(*context_, std::make_shared<SetUserDataInternalEvent>(pendingChanges_));
    // Cleared only after the event has been built, so the next batch starts empty.
    pendingChanges_.clear();
}

}  // namespace zentra::peer::facade
