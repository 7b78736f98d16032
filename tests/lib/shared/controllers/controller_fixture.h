#pragma once

#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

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
        storage = std::make_shared<testing_support::MemoryStorage>();
        repo = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults().copyWith(settings));
        testing_support::await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        storage->written.clear();
    }

    // Lets queued commits and posted continuations run.
    void settle() { testing_support::drainEvents(); }

    FakeClock clock;
    // The settings of the last stored document, and of the i-th write since the start.
    Json lastSettings() const { return written(int(storage->written.size()) - 1).at("settings"); }
    Json written(int i) const { return json::parse(storage->written.at(std::size_t(i))); }

    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repo;
};
