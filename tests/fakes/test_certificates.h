#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace fakes {

// A certificate authority made for this test process, and a certificate for
// 127.0.0.1 that it signed, made with openssl in a temporary folder the first
// time they are asked for (about a tenth of a second). Nothing outside the
// process trusts them, and they trust nothing: a client that should reach a
// fake server takes `clientConfiguration`, which knows this authority alone.
class TestCertificates {
public:
    // Throws std::runtime_error with openssl's own words when it cannot make them.
    static const TestCertificates &shared();

    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;

    // TLS for a client: the system's defaults, with this authority as the only one trusted.
    QSslConfiguration clientConfiguration() const;
    // TLS for a fake server: the 127.0.0.1 certificate and its key.
    QSslConfiguration serverConfiguration() const;
};

} // namespace fakes
