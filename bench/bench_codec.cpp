// Throughput of the message codec on a map-heavy message and the round-trip
// latency of one method call through the messenger.

#include "engine/binary_messenger.h"
#include "engine/message_codec.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

using namespace engine;

namespace {

// A month of events as a channel would carry them: one map per event.
EncodableValue eventsMessage(int count)
{
    EncodableList events;
    for (int i = 0; i < count; ++i) {
        events.push_back(makeMap({
            {"id", "2B1F4C7E-8A1D-4E55-9C1B-" + std::to_string(100000000000 + i)},
            {"calendarId", "guest"},
            {"title", "Team meeting " + std::to_string(i)},
            {"location", "Room 4 / 東京"},
            {"notes", std::string(120, 'n')},
            {"start", int64_t(1767225600000000) + int64_t(i) * 3600000000},
            {"end", int64_t(1767229200000000) + int64_t(i) * 3600000000},
            {"allDay", i % 7 == 0},
            {"completed", false},
            {"color", int64_t(0xFF1F803F)},
            {"timeZone", "Asia/Tokyo"},
            {"reminders", EncodableList{15, 60}},
            {"recurrence", makeMap({{"freq", "WEEKLY"}, {"interval", 1}, {"byDay", EncodableList{"MO", "WE"}}})},
            {"images", EncodableList{}},
        }));
    }
    return EncodableValue(makeMap({{"events", events}, {"revision", int64_t(42)}}));
}

void BM_Encode(benchmark::State &state)
{
    const EncodableValue message = eventsMessage(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        ByteList out = StandardMessageCodec::encode(message);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["message_bytes"] = double(bytes);
}
BENCHMARK(BM_Encode)->Arg(500);

void BM_Decode(benchmark::State &state)
{
    const ByteList bytes = StandardMessageCodec::encode(eventsMessage(int(state.range(0))));
    for (auto _ : state) {
        auto value = StandardMessageCodec::decode(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}
BENCHMARK(BM_Decode)->Arg(500);

// One call from the application to a host handler and its reply, each leg
// queued on the event loop, with a small argument map.
void BM_MethodRoundTrip(benchmark::State &state)
{
    MessageHub hub;
    MethodChannel host(hub.host(), "com.mirvo.calendar/bench");
    host.setMethodCallHandler([](const MethodCall &call, MethodResult result) { result.success(call.arguments); });
    MethodChannel app(hub.application(), "com.mirvo.calendar/bench");
    const EncodableValue args = makeMap({{"id", "E1"}, {"count", 3}, {"flag", true}});
    QEventLoop loop;
    for (auto _ : state) {
        bool done = false;
        app.invokeMethod("echo", args, [&](MethodReply reply) {
            done = reply.isSuccess();
            loop.quit();
        });
        if (!done)
            loop.exec();
        if (!done)
            state.SkipWithError("no reply");
    }
}
BENCHMARK(BM_MethodRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
