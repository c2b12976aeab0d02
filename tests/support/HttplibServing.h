// Waiting for a cpp-httplib server's accept loop before anything may stop it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <thread>

// The server's stop() does nothing until its listening thread has marked it running, and the
// port accepts connections (into its backlog) before that: a server stopped right after start,
// as in a test whose requests never reach it, would go on listening and its thread never end.
inline bool waitUntilServing(const httplib::Server& server, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
