#pragma once

#include "shared/models/mirvo_region.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>


QString regionName(MirvoRegion region);

// Addresses and keys of the maker's servers. They are settings, not code: the
// built-in values are the shipped ones, and the environment (MIRVO_* variables)
// may replace any of them for a build or a developer machine.
struct ServerSettings {
    QString overseasApiHost;
    QString domesticApiHost;
    QString overseasShareOrigin;
    QString domesticShareOrigin;
    QString overseasShareAppKey;
    QString domesticShareAppKey;
    QString lanAddress;
    int lanHttpPort = 0;
    int lanSocketPort = 0;

    // The shipped values.
    static ServerSettings builtIn();
    // The shipped values, each replaced by its environment variable when that is set and not empty.
    static ServerSettings fromEnvironment();
};

// Which of the maker's servers the application talks to, and what follows from
// that: every server address, the storage-key prefix of per-server data and the
// usage headers of the maker's API. Immutable; pure functions of its fields.
class ApiConfiguration {
public:
    ApiConfiguration(MirvoRegion region, MirvoBackend backend, ServerSettings settings = ServerSettings::builtIn())
        : region_(region), backend_(backend), settings_(std::move(settings))
    {
    }

    // The process-wide configuration, made on first use from the build's value.
    static const ApiConfiguration &current();
    // "overseas", "domestic", optionally followed by "-lan" or "-production"; anything
    // else is the shipped configuration (overseas, production).
    static ApiConfiguration fromBuildValue(const QString &value, ServerSettings settings = ServerSettings::fromEnvironment());

    MirvoRegion region() const { return region_; }
    MirvoBackend backend() const { return backend_; }
    const ServerSettings &settings() const { return settings_; }

    // "https://<region's host>", or "http://<LAN address>:<port>" on the LAN backend; no trailing slash.
    QString serverOrigin() const;
    QString apiBaseUrl() const;      // serverOrigin + "/api/v1"
    QString calendarBaseUrl() const; // apiBaseUrl + "/calendar"
    QUrl aiAuthUrl() const;          // apiBaseUrl + "/auth/ios/uuid"
    QUrl aiSocketUrl() const;        // wss (production, no port) or ws (LAN, socket port); path "/websocket/<region>"

    // "domestic." outside the overseas region, then "lan." on the LAN backend (so "lan." stands first).
    QString storageKey(const QString &key) const;

    // "X-Client-Platform" and "X-App-Edition" for requests to this server's "/api/v1" paths; empty otherwise.
    QList<QPair<QString, QString>> clientUsageHeaders(const QUrl &uri) const;

    QString shareAppKey() const;
    QString shareOrigin() const;

    bool operator==(const ApiConfiguration &o) const { return region_ == o.region_ && backend_ == o.backend_; }

private:
    QString productionHost() const;

    MirvoRegion region_;
    MirvoBackend backend_;
    ServerSettings settings_;
};
