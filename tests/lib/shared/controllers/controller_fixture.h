#pragma once

#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A store in memory that records each write and can be told to fail them.
class MemoryStorage final : public StorageService {
public:
    std::optional<QString> stored;
    std::vector<Json> writes;
    int failWrites = 0;
    // While held, writes wait until `release`.
    bool held = false;
    std::vector<Completion<>> gates;
    void release()
    {
        held = false;
        auto waiting = std::move(gates);
        gates.clear();
        for (auto &g : waiting)
            g.complete();
    }

    Task<std::optional<QString>> read() override { co_return std::optional<QString>(stored); } // a copy: GCC 12 moves a member named in co_return
    Task<> write(QString text) override
    {
        if (held) {
            Completion<> gate;
            gates.push_back(gate);
            co_await gate.wait();
        }
        if (failWrites > 0) {
            --failWrites;
            throw StateError(QStringLiteral("disk full"));
        }
        stored = text;
        writes.push_back(Json::parse(text.toStdString()));
        co_return;
    }
    const Json &lastSettings() const { return writes.back().at("settings"); }
};

// A repository over memory on a fake clock, initialized with the given settings changes.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override
    {
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    void start(const Json &settings = Json::object())
    {
        storage = std::make_shared<MemoryStorage>();
        repo = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults().copyWith(settings));
        testing_support::await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        storage->writes.clear();
    }

    // Lets queued commits and posted continuations run.
    void settle() { testing_support::drainEvents(); }

    FakeClock clock;
    std::shared_ptr<MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repo;
};
