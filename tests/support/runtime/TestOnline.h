// Test doubles for what the runtime calls of online play and the peer
// library: a netplay host whose flags a test sets, and a peer library that
// records its calls.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Emulator/runtime/OnlineServices.h"

namespace emu::test {

class FakeNetplay : public NetplayHost {
public:
    bool hasSession() const override { return session; }
    int localPlayerNumber() const override { return localPlayer; }
    bool isMatchRunning() const override { return running; }
    bool remotePaused() const override { return remotePausedFlag; }
    NetplayGameSettings& gameSettings() override { return settings; }
    void startSinglePlayer() override { ++singleStarts; }
    void startLocalMultiPlayer() override { ++localMultiStarts; }
    void startOnline() override { ++onlineStarts; }
    void idle() override { ++idles; }
    bool checkRunning() override { return running; }
    bool addLocalInput(const void* record, int playerIndex) override {
        std::memcpy(added + 4 * playerIndex, record, 4);
        return acceptInput;
    }
    bool synchronizeInput(void* out) override {
        std::memcpy(out, synced, 8);
        return haveSynced;
    }
    void selectCharacter(int value, uint8_t ready) override {
        selectedValue = value;
        selectedReady = ready;
    }
    void sendStageSelect(int stage) override { sentStage = stage; }
    void sendStarted() override { ++startedSent; }
    void advanceSessionFrame() override { ++sessionAdvances; }
    void quit(bool sendQuit) override { quits.push_back(sendQuit); }
    void sendGameOver() override { ++gameOversSent; }
    void sendPause() override { sent.push_back("pause"); }
    void sendUnpause() override { sent.push_back("unpause"); }
    void sendDifficulty(int v) override { sent.push_back("difficulty " + std::to_string(v)); }
    void sendGameChoice(int v) override { sent.push_back("game " + std::to_string(v)); }
    void sendCredits(int v) override { sent.push_back("credits " + std::to_string(v)); }

    bool session = false;
    int localPlayer = 1;
    bool running = true;
    bool remotePausedFlag = false;
    bool acceptInput = true;
    bool haveSynced = true;
    NetplayGameSettings settings;
    uint8_t added[8] = {};
    uint8_t synced[8] = {};
    int singleStarts = 0, localMultiStarts = 0, onlineStarts = 0, idles = 0;
    int selectedValue = -100, selectedReady = -1, sentStage = -100, startedSent = 0,
        sessionAdvances = 0, gameOversSent = 0;
    std::vector<bool> quits;
    // The settings and pauses sent to the peer, as "name value".
    std::vector<std::string> sent;
};

struct SentPacket {
    uint64_t recipient;
    std::vector<uint8_t> bytes;
    int sendType;
    int channel;
};

class FakeLibrary : public IZentra, public IMatchmaking, public INetworking {
public:
    // IZentra
    void ProcessData() override {
        ++processCalls;
        if (throwInProcess) throw std::runtime_error("process fault");
    }
    const IError* GetError() override {
        ++errorReads;
        return failNext ? &error : nullptr;
    }
    IMatchmaking* GetMatchmaking() override { return this; }
    INetworking* GetNetworking() override { return this; }
    // IMatchmaking
    void CreateLobby(int type, uint32_t maxMembers) override {
        ++createCalls;
        lastLobbyType = type;
        lastMaxMembers = maxMembers;
    }
    void RequestLobbyList() override { ++listRequests; }
    void AddRequestLobbyListStringFilter(const char* key, const char* value,
                                         LobbyComparisonType c) override {
        filters.push_back(std::string(key) + "=" + value);
        lastComparison = c;
    }
    void JoinLobby(uint64_t id) override { joined = id; }
    bool SetLobbyData(uint64_t id, const char* key, const char* value) override {
        lobbyData = std::to_string(id) + ":" + key + "=" + value;
        return true;
    }
    // INetworking
    bool SendP2PPacket(uint64_t to, const void* data, uint32_t size, int type,
                       uint8_t channel) override {
        const auto* b = static_cast<const uint8_t*>(data);
        packets.push_back({to, std::vector<uint8_t>(b, b + size), type, channel});
        return true;
    }

    IError error;
    bool failNext = false;
    std::atomic<bool> throwInProcess{false};
    std::atomic<int> processCalls{0}, errorReads{0};
    int createCalls = 0, listRequests = 0, lastLobbyType = 0;
    uint32_t lastMaxMembers = 0;
    std::vector<std::string> filters;
    LobbyComparisonType lastComparison = LobbyComparisonType::LessOrEqual;
    uint64_t joined = 0;
    std::string lobbyData;
    std::vector<SentPacket> packets;
};

class FakeZentraManager : public ZentraManager {
public:
    void init(const char* id, const char* secret) override {
        initId = id;
        initSecretLength = std::strlen(secret);
        initialised = true;
    }
    void shutdown() override {
        ++shutdowns;
        initialised = false;
    }
    void leaveLobby(uint64_t& id) override {
        left = id;
        uint64_t expected = id;
        currentLobbyId.compare_exchange_strong(expected, 0);
        id = 0;
    }
    std::string initId;
    std::size_t initSecretLength = 0;
    std::atomic<int> shutdowns{0};
    uint64_t left = 0;
};

}  // namespace emu::test
