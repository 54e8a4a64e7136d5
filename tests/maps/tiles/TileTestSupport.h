#pragma once

// Shared pieces of the tile client tests: a trap that catches any request to a host other than
// 127.0.0.1 (set as the application's proxy, which Qt skips for loopback hosts), and waiting.

#include "TileTestServer.h"

#include "maps/tiles/XyzTileServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tiletest {

// The proxy trap; created on first use.
TileTestServer& trap();

// Runs the event loop until pred holds or timeoutMs passes.
// A bound on what must come, wide enough for a loaded machine: a pass never waits for it.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 60000);

ui::XyzTileServer serverFor(const TileTestServer& server, const QString& id,
                            const QString& path = QStringLiteral("/tiles/{z}/{x}/{y}.png"));

// Each test gets a fresh cache folder and fails when anything left the machine.
class TileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QTemporaryDir cacheDir;
    int trapBefore = 0;
};

}  // namespace tiletest
