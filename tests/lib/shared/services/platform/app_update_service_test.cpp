/*
 * Runs AppUpdateService along its whole path, from asking for a release through download and
 * verification to starting the installer, against a local HTTPS server and a scripted host
 * channel. The fixture installs the fake clock and channel before it builds the service; a test
 * then sets routes and host replies and awaits the service's tasks. Time limits run on the fake
 * clock, so a test first waits until a request or some data has arrived and then advances it.
 * Outcomes are read from the returned check, the phase, the error key, request counts and files on
 * disk.
 */
#include "shared/services/platform/app_update_service.h"

#include "fakes/fake_https_server.h"
#include "fakes/test_certificates.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/fake_update_host.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using fakes::FakeAnswer;
using fakes::FakeHttpsServer;
using fakes::waitUntil;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::FakeUpdateHost;

namespace {

const QString kReleasePath = QStringLiteral("/api/v1/client-release/latest");
const QString kInstallerPath = QStringLiteral("/files/MirvoCalendar-Setup.exe");

QByteArray randomBytes(qint64 size)
{
    // The loop writes each byte, so the buffer can start uninitialized. The fixed seed gives the
    // same bytes on every run, and so the same digest for a given size.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xFF);
    return bytes;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Gives a missing error key a readable text, so a comparison fails with a message instead of
// throwing on an empty optional.
QString readKey(const std::optional<QString> &key) { return key.value_or(QStringLiteral("(none)")); }

// The release service and the download on a fake server, the host on a fake
// channel (an installed build 7), every time limit on a fake clock.
class UpdateServiceTest : public ::testing::Test {
protected:
    // Declared before the server, which takes it in its constructor. Members are destroyed in
    // reverse order, so the clock also outlives the server.
    FakeClock clock;
    FakeHttpsServer server{clock};
    FakeUpdateHost host;
    QString temp = testing_support::tempDir();
    std::unique_ptr<AppUpdateService> service;

    void SetUp() override
    {
        // Both fakes must be in place before the service is built, so that it meets them from its
        // first use of a clock or channel.
        Clock::setInstance(&clock);
        MethodChannelClient::setInstance(&host);
        service = makeService();
    }
    void TearDown() override
    {
        // The order matters: the service goes first, then events it left queued are run while the
        // fakes are still installed, and only then are the fakes withdrawn.
        service.reset();
        drainEvents();
        MethodChannelClient::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    std::unique_ptr<AppUpdateService> makeService(std::optional<QString> temporaryFolder = std::nullopt)
    {
        // Only the host of the overseas settings is replaced, so addresses are built as in
        // production but lead to the fake server. Calling this again gives a service with no
        // remembered state that shares the same server and folder.
        ServerSettings settings = ServerSettings::builtIn();
        settings.overseasApiHost = server.host();
        AppUpdateService::Options options;
        options.configuration = ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production, settings);
        options.tls = fakes::TestCertificates::shared().clientConfiguration();
        // An absent argument means the fixture's folder, while an empty string is passed on
        // unchanged. That difference is how a test builds a service without a temporary folder.
        options.temporaryFolder = temporaryFolder.value_or(temp);
        return std::make_unique<AppUpdateService>(options);
    }

    static Json releaseRecord(qint64 build = 8)
    {
        // Acceptable in every field against installed build 7, so a test can spoil a single one.
        // The digest is right in form only, as these records are used for checks and not for
        // downloads.
        return Json{{"version", "1.0.3+" + std::to_string(build)},
                    {"build", build},
                    {"downloadUrl", "https://downloads.example.org/MirvoCalendar-Setup.exe"},
                    {"sha256", std::string(64, 'a')},
                    {"size", 1000},
                    {"releaseNotes", "Faster start."}};
    }
    static QByteArray envelope(const Json &data) { return json::dump(Json{{"success", true}, {"data", data}}); }
    void answerRelease(const Json &release, bool updateAvailable = true, Json forced = false)
    {
        // The forced value is Json instead of bool so that a test can send a wrong type, such as
        // the text "true".
        server.route(kReleasePath,
                     FakeAnswer::json(envelope(Json{{"updateAvailable", updateAvailable}, {"forced", forced}, {"release", release}})));
    }

    // A release whose installer the fake server holds.
    AppRelease servedRelease(const QByteArray &installer, std::optional<qint64> size = std::nullopt,
                             std::optional<QString> digest = std::nullopt)
    {
        // Size and digest default to those of the given bytes, so the release verifies when the
        // server sends them whole. A digest passed in makes a complete download fail verification.
        AppRelease r;
        r.version = QStringLiteral("1.0.3+8");
        r.build = 8;
        r.downloadUrl = server.url(kInstallerPath).toString();
        r.sha256 = digest.value_or(sha256Hex(installer));
        r.size = size.value_or(installer.size());
        return r;
    }
    // Tied to build 8, the build servedRelease gives. Other services made by makeService with the
    // default folder use the same path, so this also finds their files.
    QString target() const { return service->installerPath(8); }
    QString partial() const { return target() + QStringLiteral(".part"); }

    QString failureOf(Task<AppUpdateCheck> task)
    {
        // Only update exceptions are turned into their key; another type escapes and fails the
        // test. A check that succeeds returns a text that matches no key, so it shows up as a
        // mismatch.
        try {
            await(std::move(task));
        } catch (const AppUpdateException &e) {
            return e.key();
        }
        return QStringLiteral("(no failure)");
    }
};

} // namespace

TEST_F(UpdateServiceTest, AsksTheReleaseServiceForThisInstallation)
{
    answerRelease(releaseRecord(8));
    const AppUpdateCheck result = await(service->check(QStringLiteral("zh-Hant")));
    ASSERT_TRUE(result.hasRelease());
    EXPECT_FALSE(result.forced);
    EXPECT_FALSE(result.notChecked);
    EXPECT_EQ(result.release->build, 8);
    EXPECT_EQ(result.release->releaseNotes, QStringLiteral("Faster start."));

    ASSERT_EQ(server.requestCount(kReleasePath), 1);
    const fakes::FakeRequest &request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    // Comparing the whole query fixes the order of its items and also rules out extra ones.
    EXPECT_EQ(request.query.toString(QUrl::FullyDecoded),
              QStringLiteral("clientApp=windows&region=overseas&channel=stable&arch=x64&build=7&osVersion=10.0.22631"
                             "&language=zh-Hant"));
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "NewMirvoCalendar/1.0 (Windows)");
    EXPECT_FALSE(service->isChecking());

    // The install information was asked for once and kept; an empty osVersion is left out.
    EXPECT_EQ(host.callsTo(QStringLiteral("windowsInstallInfo")).size(), 1);
    host.installInfo[QStringLiteral("osVersion")] = QString();
    host.installInfo[QStringLiteral("arch")] = 64; // not text: the default
    // The first service keeps the information it was given, so the changes to the host are visible
    // only to a new one.
    auto fresh = makeService();
    await(fresh->check(QStringLiteral("en")));
    EXPECT_EQ(server.requests().last().query.toString(QUrl::FullyDecoded),
              QStringLiteral("clientApp=windows&region=overseas&channel=stable&arch=x64&build=7&language=en"));
}

// No check without install information or for a packaged build, and none while one runs.
TEST_F(UpdateServiceTest, ChecksThatAreNotMade)
{
    // A newer release is on offer throughout, so a check that did go out would find an update and
    // raise the request count.
    answerRelease(releaseRecord(8));
    const struct {
        const char *name;
        std::optional<ChannelReply> reply;
        bool packaged;
    } unavailable[] = {
        {"packaged", std::nullopt, true},
        {"no handler", ChannelReply::missing(), false},
        {"platform error", ChannelReply::error(QStringLiteral("failed")), false},
        {"not a map", ChannelReply::success(QStringLiteral("1.0.2+7")), false},
        {"build as text", ChannelReply::success(QVariantMap{{QStringLiteral("version"), QStringLiteral("1.0.2+7")},
                                                            {QStringLiteral("build"), QStringLiteral("7")}}),
         false},
    };
    // A case without a reply lets the host answer from its installInfo map, so "packaged" is
    // refused for that flag alone. The others replace the whole reply. The text "7" as build shows
    // that a wrong type counts as no information, not as a number to convert.
    for (const auto &c : unavailable) {
        SCOPED_TRACE(c.name);
        host.installInfoReply = c.reply;
        host.installInfo[QStringLiteral("packaged")] = c.packaged;
        auto fresh = makeService();
        const AppUpdateCheck result = await(fresh->check(QStringLiteral("en")));
        EXPECT_FALSE(result.hasRelease());
        EXPECT_EQ(result.notChecked, AppUpdateCheck::NotChecked::unavailable);
        EXPECT_FALSE(await(fresh->canSelfUpdate()));
        EXPECT_FALSE(fresh->isChecking());
    }
    // Counted after the loop, so it covers all the cases: none of them may reach the server.
    EXPECT_EQ(server.requestCount(), 0);

    // Without an answer nothing is kept: the host is asked again, and its first answer is kept.
    host.installInfoReply = ChannelReply::missing();
    host.installInfo[QStringLiteral("packaged")] = false;
    auto later = makeService();
    // Taken after the service is built, so the difference below counts only the three
    // installInfo() calls. The missing reply costs one question and the first real answer a
    // second; the third call is served from the kept answer, which is why it still says 7 and not
    // 99.
    const qsizetype asked = host.callsTo(QStringLiteral("windowsInstallInfo")).size();
    EXPECT_EQ(await(later->installInfo()), std::nullopt);
    host.installInfoReply.reset();
    EXPECT_TRUE(await(later->installInfo()).has_value());
    host.installInfo[QStringLiteral("build")] = 99;
    EXPECT_EQ(await(later->installInfo())->build, 7);
    EXPECT_EQ(host.callsTo(QStringLiteral("windowsInstallInfo")).size(), asked + 2);
    // Restored before the fixture's service checks: against build 99, the build 9 offered below
    // would be older and not count as an update.
    host.installInfo[QStringLiteral("build")] = 7;

    // A second check while the first waits for the server.
    fakes::FakeResponsePtr held;
    // Keeps the response open instead of answering, so the first check stays in progress until the
    // test writes to it.
    server.route(kReleasePath, [&held](const fakes::FakeRequest &, fakes::FakeResponsePtr response) { held = response; });
    auto first = service->check(QStringLiteral("en"));
    // The response pointer is set only when the request arrives, and it is used below, so the test
    // must stop here if it stays null.
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
    EXPECT_TRUE(service->isChecking());
    // The second check has to return at once. If it waited for the first, this line would hang,
    // because the server answers only further down.
    const AppUpdateCheck second = await(service->check(QStringLiteral("en")));
    EXPECT_EQ(second.notChecked, AppUpdateCheck::NotChecked::busy);
    EXPECT_FALSE(second.hasRelease());
    EXPECT_EQ(await(service->automaticCheck(QStringLiteral("en"))), std::nullopt);
    // Build 9 instead of the routed build 8 shows that the first check ends with this held answer.
    const QByteArray body = envelope(Json{{"updateAvailable", true}, {"release", releaseRecord(9)}});
    held->writeHead(200, {{"Content-Type", "application/json"}}, body.size());
    held->write(body);
    held->finish();
    const AppUpdateCheck answered = await(std::move(first));
    ASSERT_TRUE(answered.hasRelease());
    EXPECT_EQ(answered.release->build, 9);
    EXPECT_FALSE(service->isChecking());
    // Neither the busy check nor the automatic one sent a request of its own.
    EXPECT_EQ(server.requestCount(kReleasePath), 1);
}

// What the release record must hold to count as an update.
TEST_F(UpdateServiceTest, ReleaseRecordsThatCountAsAnUpdate)
{
    // Both helpers change one field of an acceptable record, so a refusal in the table has a
    // single cause.
    const auto with = [](const char *key, Json value) {
        Json r = releaseRecord(8);
        r[key] = std::move(value);
        return r;
    };
    const auto without = [](const char *key) {
        Json r = releaseRecord(8);
        r.erase(key);
        return r;
    };
    // The first three values are what the server sends, the last two what the check must make of
    // it. A build written as 8.0 is refused although it equals 8, because it is not an integer in
    // the JSON. Release notes are optional: missing or of a wrong type, they do not stop the
    // update. A forced flag that is not a boolean counts as false, but the update itself stays.
    const struct {
        const char *name;
        Json release;
        bool updateAvailable;
        Json forced;
        bool update;
        bool isForced;
    } cases[] = {
        {"newer build", releaseRecord(8), true, false, true, false},
        {"same build", releaseRecord(7), true, false, false, false},
        {"older build", releaseRecord(6), true, false, false, false},
        {"forced", releaseRecord(8), true, true, true, true},
        {"forced as text", releaseRecord(8), true, "true", true, false},
        {"no update available", releaseRecord(8), false, false, false, false},
        {"upper-case digest", with("sha256", std::string(32, 'A') + std::string(32, 'f')), true, false, true, false},
        {"63 digits", with("sha256", std::string(63, 'a')), true, false, false, false},
        {"digest not hexadecimal", with("sha256", std::string(63, 'a') + "g"), true, false, false, false},
        {"digest as a number", with("sha256", 12), true, false, false, false},
        {"http address", with("downloadUrl", "http://downloads.example.org/setup.exe"), true, false, false, false},
        {"address without host", with("downloadUrl", "https:///setup.exe"), true, false, false, false},
        {"no address", without("downloadUrl"), true, false, false, false},
        {"build as text", with("build", "8"), true, false, false, false},
        {"build with a fraction", with("build", 8.0), true, false, false, false},
        {"build beyond any integer", with("build", 1e30), true, false, false, false},
        {"version as a number", with("version", 103), true, false, false, false},
        {"size zero", with("size", 0), true, false, false, false},
        {"size as text", with("size", "1000"), true, false, false, false},
        {"notes absent", without("releaseNotes"), true, false, true, false},
        {"notes not text", with("releaseNotes", Json::array({"a"})), true, false, true, false},
        {"release not a map", Json::array(), true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answerRelease(c.release, c.updateAvailable, c.forced);
        const AppUpdateCheck result = await(service->check(QStringLiteral("en")));
        EXPECT_EQ(result.hasRelease(), c.update);
        EXPECT_EQ(result.forced, c.isForced);
        // A refused record is still a completed check: it has no release, but it does not report
        // that the check was skipped.
        EXPECT_FALSE(result.notChecked);
        // The automatic check gives a result only when there is an update, so its caller cannot
        // tell a refused record from no news.
        const std::optional<AppUpdateCheck> automatic = await(service->automaticCheck(QStringLiteral("en")));
        EXPECT_EQ(automatic.has_value(), c.update);
    }
    // A digest in upper case is accepted but stored in lower case, the form in which Qt writes a
    // computed digest, so 32 times 'A' becomes 32 times 'a'.
    answerRelease(with("sha256", std::string(32, 'A') + std::string(32, 'f')));
    EXPECT_EQ(await(service->check(QStringLiteral("en"))).release->sha256,
              QString::fromStdString(std::string(32, 'a') + std::string(32, 'f')));
}

// Every answer that is not a successful envelope, and every way of getting none.
TEST_F(UpdateServiceTest, FailedChecksNameTheirCause)
{
    // No answer for 15 seconds on the clock.
    server.route(kReleasePath, FakeAnswer::noAnswer());
    // Waiting for one more than the current count works whatever requests came before.
    const int before = server.requestCount(kReleasePath);
    EXPECT_FALSE(service->isChecking());
    auto waiting = service->check(QStringLiteral("en"));
    // The service is marked as checking as soon as check() returns, before the task is awaited.
    EXPECT_TRUE(service->isChecking());
    // The clock may move only once the request has arrived; advanced earlier, it could run ahead
    // of the request whose limit is being tested.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kReleasePath) == before + 1; }))
        << server.describeConnections().toStdString();
    // One millisecond short of the limit the check must still be waiting; the next one ends it.
    // This fixes the limit exactly instead of showing only that there is one.
    clock.advance(AppUpdateService::checkLimitMs - 1);
    drainEvents();
    EXPECT_TRUE(service->isChecking());
    clock.advance(1);
    EXPECT_EQ(failureOf(std::move(waiting)), AppUpdateException::network);
    EXPECT_FALSE(service->isChecking());

    // This data would count as an update, so the cases that send it fail because of the status or
    // the broken transfer and not because of its content.
    const Json data{{"updateAvailable", true}, {"release", releaseRecord(8)}};
    FakeAnswer cutShort = FakeAnswer::json(envelope(data));
    // Announces 50 bytes more than are sent, so the body ends early and counts as a network
    // failure although the JSON received is complete.
    cutShort.declaredLength = cutShort.body.size() + 50;
    // The brackets balance, so this is valid JSON that is refused only for being nested 5000
    // levels deep.
    FakeAnswer deep = FakeAnswer::json(QByteArray(5000, '[') + QByteArray(5000, ']'));
    const struct {
        const char *name;
        FakeAnswer answer;
        QString key;
    } cases[] = {
        {"500 with JSON", FakeAnswer::json(envelope(data), 500), AppUpdateException::server},
        {"404", FakeAnswer::notFound(), AppUpdateException::server},
        {"not JSON", FakeAnswer::text("<html>busy</html>"), AppUpdateException::server},
        {"empty", FakeAnswer::empty(200), AppUpdateException::server},
        {"not UTF-8", FakeAnswer::json("{\"success\":true,\"data\":{\"x\":\"\xff\xfe\"}}"), AppUpdateException::server},
        {"nested too deep", deep, AppUpdateException::server},
        {"a list", FakeAnswer::json("[1,2]"), AppUpdateException::server},
        {"success as text", FakeAnswer::json(R"({"success":"true","data":{}})"), AppUpdateException::server},
        {"no success", FakeAnswer::json(R"({"data":{}})"), AppUpdateException::server},
        {"data a list", FakeAnswer::json(R"({"success":true,"data":[]})"), AppUpdateException::server},
        {"huge", FakeAnswer::oversized(3 * 1024 * 1024, "application/json"), AppUpdateException::server},
        {"hang-up", FakeAnswer::hungUp(), AppUpdateException::network},
        {"cut short", cutShort, AppUpdateException::network},
    };
    // An answer that arrives but cannot be used gives the server key, whether the status, the size
    // or the content is wrong. A connection that ends without a complete answer gives the network
    // key.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(kReleasePath, c.answer);
        EXPECT_EQ(failureOf(service->check(QStringLiteral("en"))), c.key);
        EXPECT_FALSE(service->isChecking());
        // The automatic check meets the same answer but reports nothing instead of throwing.
        EXPECT_EQ(await(service->automaticCheck(QStringLiteral("en"))), std::nullopt);
    }

    // Nobody listening.
    server.close();
    EXPECT_EQ(failureOf(service->check(QStringLiteral("en"))), AppUpdateException::network);
    EXPECT_EQ(await(service->automaticCheck(QStringLiteral("en"))), std::nullopt);
}

TEST_F(UpdateServiceTest, DownloadsVerifiesAndStartsTheInstaller)
{
    const QByteArray installer = randomBytes(300 * 1024);
    server.route(kInstallerPath, FakeAnswer::bytes(installer));
    QList<AppUpdatePhase> phases;
    auto sub = service->listen([&] {
        // Progress notices also call the listener during the download, so only a change of phase
        // is recorded.
        if (phases.isEmpty() || phases.last() != service->phase())
            phases.append(service->phase());
    });
    EXPECT_TRUE(await(service->downloadAndInstall(servedRelease(installer))));
    EXPECT_EQ(phases, (QList<AppUpdatePhase>{AppUpdatePhase::downloading, AppUpdatePhase::verifying,
                                             AppUpdatePhase::launching}));
    EXPECT_EQ(service->phase(), AppUpdatePhase::launching);
    EXPECT_EQ(server.requests().last().header("User-Agent"), "NewMirvoCalendar/1.0 (Windows)");

    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), installer);
    // The target path comes from the service itself, so this ties it to the folder that was
    // configured.
    EXPECT_EQ(QFileInfo(target()).absolutePath(), QDir(temp).filePath(QStringLiteral("MirvoCalendarUpdate")));
    EXPECT_FALSE(QFile::exists(partial()));
    const QList<FakeUpdateHost::Call> launches = host.callsTo(QStringLiteral("launchUpdateInstaller"));
    ASSERT_EQ(launches.size(), 1);
    // The host is given the path with the platform's own separators, while Qt works with forward
    // slashes.
    EXPECT_EQ(launches.first().arguments.toMap().value(QStringLiteral("path")).toString(),
              QDir::toNativeSeparators(target()));

    // A verified installer from before is started again without a download; one
    // of the right size but other bytes is fetched anew.
    auto again = makeService();
    EXPECT_TRUE(await(again->downloadAndInstall(servedRelease(installer))));
    EXPECT_EQ(server.requestCount(kInstallerPath), 1);
    {
        // The inner block closes the file, which flushes it before the next service reads it.
        QFile spoiled(target());
        ASSERT_TRUE(spoiled.open(QIODevice::WriteOnly));
        // The size stays right, so only the digest can reveal that the contents changed.
        spoiled.write(QByteArray(installer.size(), 'z'));
    }
    auto third = makeService();
    EXPECT_TRUE(await(third->downloadAndInstall(servedRelease(installer))));
    EXPECT_EQ(server.requestCount(kInstallerPath), 2);
    QFile fetched(target());
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), installer);
}

TEST_F(UpdateServiceTest, ProgressIsReportedAtEachPercent)
{
    const QByteArray installer = randomBytes(10 * 1024 * 1024);
    FakeAnswer chunked = FakeAnswer::bytes(installer);
    // A chunked response carries no total length, so progress has to be measured against the size
    // in the release record.
    chunked.chunked = true;
    chunked.chunkSize = 64 * 1024;
    server.route(kInstallerPath, chunked);
    QList<double> notices;
    auto sub = service->listen([&] {
        // Skips notices from other phases and those sent before any data has arrived.
        if (service->phase() == AppUpdatePhase::downloading && service->progress().value_or(0) > 0)
            notices.append(*service->progress());
    });
    EXPECT_TRUE(await(service->downloadAndInstall(servedRelease(installer))));
    ASSERT_FALSE(notices.isEmpty());
    // Notices at least a percent apart cannot number much over a hundred, while one for each of
    // the 160 chunks would break the upper bound. The lower bound leaves room for steps of
    // slightly more than a percent, as data arrives in blocks.
    EXPECT_GE(notices.size(), 90);
    EXPECT_LE(notices.size(), 100);
    EXPECT_EQ(notices.last(), 1.0);
    EXPECT_EQ(notices.count(1.0), 1);
    // The last step is left out, because the final notice of 1.0 may follow the one before by less
    // than a percent, for example after 0.995.
    for (int i = 1; i + 1 < notices.size(); ++i)
        EXPECT_GE(notices.at(i) - notices.at(i - 1), 0.01) << i;
    EXPECT_EQ(service->progress(), std::nullopt); // none outside the download
}

// Every way a download fails, what the user is told, and what is left on disk.
TEST_F(UpdateServiceTest, FailedDownloadsLeaveNoPartialFile)
{
    const QByteArray installer = randomBytes(200 * 1024);
    // Begins with the exact installer, so only the 1000 surplus bytes give it away.
    FakeAnswer longer = FakeAnswer::bytes(installer + QByteArray(1000, 'x'));
    FakeAnswer shorter = FakeAnswer::bytes(installer.left(installer.size() - 1000));
    FakeAnswer cut = FakeAnswer::bytes(installer);
    cut.stallAfter = installer.size() / 2;
    FakeAnswer chunkedLonger = longer;
    // With no length announced, the surplus can be noticed only by counting the bytes as they
    // come.
    chunkedLonger.chunked = true;
    const struct {
        const char *name;
        FakeAnswer answer;
        std::optional<QString> digest;
        QString key;
    } cases[] = {
        {"longer than its size", longer, std::nullopt, AppUpdateException::verify},
        {"longer, chunked", chunkedLonger, std::nullopt, AppUpdateException::verify},
        {"shorter than its size", shorter, std::nullopt, AppUpdateException::download},
        {"another digest", FakeAnswer::bytes(installer), QString(64, QLatin1Char('0')), AppUpdateException::verify},
        {"404", FakeAnswer::notFound(), std::nullopt, AppUpdateException::download},
        {"500 with a body", FakeAnswer::text("down", 500), std::nullopt, AppUpdateException::download},
        {"hang-up", FakeAnswer::hungUp(), std::nullopt, AppUpdateException::network},
    };
    // Too many bytes or a wrong digest is a verification failure, too few bytes or an error status
    // a download failure, and a dropped connection a network failure.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.route(kInstallerPath, c.answer);
        EXPECT_FALSE(await(service->downloadAndInstall(servedRelease(installer, std::nullopt, c.digest))));
        EXPECT_EQ(service->phase(), AppUpdatePhase::failed);
        EXPECT_EQ(readKey(service->error()), c.key);
        EXPECT_EQ(service->progress(), std::nullopt);
        EXPECT_FALSE(QFile::exists(partial()));
        // All cases use the path of build 8, so an installer left by one could be picked up by the
        // next and hide its result.
        EXPECT_FALSE(QFile::exists(target()));
        // Clears the phase and the key together. A new download does not depend on it: the stalled
        // download test starts one straight after a failure.
        service->resetError();
        EXPECT_EQ(service->phase(), AppUpdatePhase::idle);
        EXPECT_EQ(service->error(), std::nullopt);
    }
    EXPECT_TRUE(host.callsTo(QStringLiteral("launchUpdateInstaller")).isEmpty());

    // No temporary folder.
    auto homeless = makeService(QString());
    // The server offers a good installer again, so the missing folder is the only reason left to
    // fail.
    server.route(kInstallerPath, FakeAnswer::bytes(installer));
    EXPECT_FALSE(await(homeless->downloadAndInstall(servedRelease(installer))));
    EXPECT_EQ(readKey(homeless->error()), AppUpdateException::download);
}

// The time limits: 30 seconds for the response, 60 between two chunks of the body.
TEST_F(UpdateServiceTest, StalledDownloadsTimeOutOnTheClock)
{
    const QByteArray installer = randomBytes(200 * 1024);
    const AppRelease release = servedRelease(installer);

    server.route(kInstallerPath, FakeAnswer::noAnswer());
    auto silent = service->downloadAndInstall(release);
    // Makes sure that the download is waiting for its response before time moves.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kInstallerPath) == 1; }));
    clock.advance(AppUpdateService::responseLimitMs - 1);
    drainEvents();
    EXPECT_EQ(service->phase(), AppUpdatePhase::downloading);
    clock.advance(1);
    EXPECT_FALSE(await(std::move(silent)));
    EXPECT_EQ(readKey(service->error()), AppUpdateException::network);
    EXPECT_FALSE(QFile::exists(partial()));

    FakeAnswer stalled = FakeAnswer::bytes(installer);
    stalled.stallAfter = installer.size() / 2;
    server.route(kInstallerPath, stalled);
    auto stopping = service->downloadAndInstall(release);
    // Half of the body gives a progress of 0.5; asking for 0.49 avoids relying on the exact
    // fraction.
    ASSERT_TRUE(waitUntil([&] { return service->progress().value_or(0) >= 0.49; }));
    // Shows that a partial file does exist during the download, so its absence after the failure
    // means that it was removed.
    EXPECT_TRUE(QFile::exists(partial()));
    // The head came long ago on the clock: only the pause since the last chunk counts.
    clock.advance(AppUpdateService::chunkLimitMs - 1);
    drainEvents();
    EXPECT_EQ(service->phase(), AppUpdatePhase::downloading);
    clock.advance(1);
    EXPECT_FALSE(await(std::move(stopping)));
    EXPECT_EQ(readKey(service->error()), AppUpdateException::network);
    EXPECT_FALSE(QFile::exists(partial()));

    // A slow body whose chunks come within the limit gets through.
    FakeAnswer slow = FakeAnswer::bytes(installer);
    // Four chunks of 51200 bytes, each one second inside the limit. The three pauses add up to far
    // more than one limit, so the download gets through only if the count restarts with each
    // chunk.
    slow.chunkSize = installer.size() / 4;
    slow.intervalMs = AppUpdateService::chunkLimitMs - 1000;
    server.route(kInstallerPath, slow);
    auto patient = service->downloadAndInstall(release);
    for (int chunk = 1; chunk < 4; ++chunk) {
        // Each advance must wait for the chunk before it; two intervals in a row without data
        // would exceed the limit. The first chunk needs no advance, hence three rounds for four
        // chunks. The small tolerance absorbs rounding.
        ASSERT_TRUE(waitUntil([&] { return service->progress().value_or(0) >= 0.25 * chunk - 0.001; })) << chunk;
        clock.advance(slow.intervalMs);
    }
    EXPECT_TRUE(await(std::move(patient)));

    // Refused connections.
    QFile::remove(target());
    server.close();
    // The temporary service lives until the end of the full expression, so it is still there while
    // its task is awaited.
    EXPECT_FALSE(await(makeService()->downloadAndInstall(release)));
}

TEST_F(UpdateServiceTest, WhatTheInstallerStartAnswers)
{
    const QByteArray installer = randomBytes(64 * 1024);
    server.route(kInstallerPath, FakeAnswer::bytes(installer));
    // Only the text "started" counts as a start; even a boolean true is a launch failure.
    // Cancelling returns to idle without an error and keeps the installer for another try, while a
    // failed launch removes it.
    const struct {
        const char *name;
        ChannelReply reply;
        bool started;
        AppUpdatePhase phase;
        std::optional<QString> error;
        bool installerKept;
    } cases[] = {
        {"started", ChannelReply::success(QStringLiteral("started")), true, AppUpdatePhase::launching, std::nullopt, true},
        {"cancelled", ChannelReply::success(QStringLiteral("cancelled")), false, AppUpdatePhase::idle, std::nullopt, true},
        {"failed", ChannelReply::success(QStringLiteral("failed")), false, AppUpdatePhase::failed,
         AppUpdateException::launch, false},
        {"a boolean", ChannelReply::success(true), false, AppUpdatePhase::failed, AppUpdateException::launch, false},
        {"platform error", ChannelReply::error(QStringLiteral("denied")), false, AppUpdatePhase::failed,
         AppUpdateException::launch, false},
        {"no handler", ChannelReply::missing(), false, AppUpdatePhase::failed, AppUpdateException::launch, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.launchReply = c.reply;
        // A new service starts without the phase and error of the case before, but the folder is
        // shared. The cancelled case therefore finds the installer kept by the started one, and
        // the cases after a removal download it again.
        auto fresh = makeService();
        EXPECT_EQ(await(fresh->downloadAndInstall(servedRelease(installer))), c.started);
        EXPECT_EQ(fresh->phase(), c.phase);
        EXPECT_EQ(fresh->error(), c.error);
        EXPECT_EQ(QFile::exists(target()), c.installerKept);
    }
}

// Refused without change: while busy, and where the build cannot update itself.
TEST_F(UpdateServiceTest, DownloadsThatAreNotStarted)
{
    const QByteArray installer = randomBytes(64 * 1024);
    // A download that gets no answer keeps the service busy for as long as the test needs.
    server.route(kInstallerPath, FakeAnswer::noAnswer());
    auto first = service->downloadAndInstall(servedRelease(installer));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kInstallerPath) == 1; }));
    EXPECT_TRUE(service->isBusy());
    // The refusal comes back at once, without disturbing the download that is running.
    EXPECT_FALSE(await(service->downloadAndInstall(servedRelease(installer))));
    EXPECT_EQ(server.requestCount(kInstallerPath), 1);
    // Closing the server ends the first download without moving the clock, so its task completes
    // before the test goes on.
    server.close();
    EXPECT_FALSE(await(std::move(first)));

    for (const char *flag : {"installed", "packaged"}) {
        SCOPED_TRACE(flag);
        // The name picks the one condition that is broken: "installed" sets both flags to false,
        // "packaged" sets both to true. Either is enough to rule out a self-update.
        host.installInfo[QStringLiteral("installed")] = QString::fromLatin1(flag) != QLatin1String("installed");
        host.installInfo[QStringLiteral("packaged")] = QString::fromLatin1(flag) == QLatin1String("packaged");
        auto fresh = makeService();
        int notices = 0;
        auto sub = fresh->listen([&] { ++notices; });
        EXPECT_FALSE(await(fresh->canSelfUpdate()));
        EXPECT_FALSE(await(fresh->downloadAndInstall(servedRelease(installer))));
        // The server is closed by now, so a download that was attempted would end in the failed
        // phase and notify the listener. Idle with no notices means that the call was refused
        // before anything changed.
        EXPECT_EQ(fresh->phase(), AppUpdatePhase::idle);
        EXPECT_EQ(notices, 0);
    }
}
