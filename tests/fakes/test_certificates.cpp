#include "fakes/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace fakes {

namespace {

void runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Puts error output into the same stream, so the exception below can quote what openssl said.
    // The arguments use bare file names, which the working directory resolves.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Waiting for a child process to end; nothing here waits on a clock.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(QLatin1Char(' ')).toStdString() + " failed: "
                                 + process.errorString().toStdString() + "\n"
                                 + QString::fromLocal8Bit(process.readAll()).toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

TestCertificates make()
{
    // The folder is deleted when this object goes out of scope, so everything must be read into
    // memory before make returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the test certificates");
    const QString folder = dir.path();
    {
        // The inner block closes the file at its end, which writes out buffered text before
        // openssl reads it.
        QFile ext(QDir(folder).filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the certificate extensions");
        // The client compares the address it connects to with subjectAltName, so a test server
        // reached as "localhost" would fail the check.
        ext.write("basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1\n");
    }
    // "-nodes" leaves the private keys unencrypted: openssl asks for no passphrase, and QSslKey
    // needs none.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The authority signs itself and comes first, since the third command needs its key and
    // certificate. Three days of validity are enough because each process makes new ones.
    runOpenssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                           + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                         QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("3"),
                                         QStringLiteral("-subj"), QStringLiteral("/CN=Mirvo test authority"),
                                         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    runOpenssl(folder, QStringList{QStringLiteral("req")} + ecKey
                           + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                         QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                         QStringLiteral("/CN=127.0.0.1")});
    // Signs the request with the authority's key. The extension file has to be given here, as the
    // request made above does not contain those extensions.
    runOpenssl(folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("3"),
                        QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                        QStringLiteral("server.pem")});

    TestCertificates made;
    made.authority = QSslCertificate(readFile(QDir(folder).filePath(QStringLiteral("ca.pem"))), QSsl::Pem);
    made.server = QSslCertificate(readFile(QDir(folder).filePath(QStringLiteral("server.pem"))), QSsl::Pem);
    made.serverKey = QSslKey(readFile(QDir(folder).filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    // Qt's constructors report unreadable data through a null object, not an exception, so it is
    // caught here rather than later in a handshake.
    if (made.authority.isNull() || made.server.isNull() || made.serverKey.isNull())
        throw std::runtime_error("openssl made certificates that Qt cannot read");
    return made;
}

} // namespace

const TestCertificates &TestCertificates::shared()
{
    // Built on the first call and only once, even with several threads. If make throws, the next
    // call tries again.
    static const TestCertificates certificates = make();
    return certificates;
}

QSslConfiguration TestCertificates::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities, so a connection with this configuration accepts only
    // chains that lead to the test authority.
    configuration.setCaCertificates({authority});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(server);
    configuration.setPrivateKey(serverKey);
    configuration.setCaCertificates({});
    // The server asks the client for no certificate; only the client checks its peer.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace fakes
