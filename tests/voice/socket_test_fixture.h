#pragma once

#include "api/service_endpoints.h"
#include "support/fake_websocket_server.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

// A fake WebSocket server over TLS on 127.0.0.1, with every socket host of
// the service endpoints pointed at it and the test authority trusted.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        saved = ServiceEndpoints::shared();
        ServiceEndpoints& endpoints = ServiceEndpoints::shared();
        endpoints.speechSocketHost = server.host();
        endpoints.shareHost = server.host();
        endpoints.sharingHost = server.host();
        endpoints.gatewaySocketHost = server.host();
        endpoints.roomHost = QStringLiteral("room.example");
        endpoints.extraCaFile = TestTls::shared().caFilePath();
    }
    void TearDown() override { ServiceEndpoints::shared() = saved; }

    static bool waitFor(const std::function<bool()>& condition, int ms = 5000) { return waitUntil(condition, ms); }

    FakeWebSocketServer server;
    ServiceEndpoints saved;
};
