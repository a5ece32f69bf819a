#pragma once

#include "core/ConnectorConfig.h"
#include "core/MapPoint.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// The one configuration record: filled once from the command line before
// anything is made, then only read, from every thread, without a lock.
struct ProgramConfig {
    std::list<ConnectorConfig> connectors;
    std::vector<MapPoint> additionalPoints;
    std::string silhouettesDir;
    std::string picturesDir;
    std::string dbFile;
    std::string flightRouteDbFile;
    bool localTime = false;
    uint32_t filterExpire = 20;
    uint32_t validAdsbCount = 6;
    uint32_t validAdsbSeconds = 60;
    uint32_t validModesCount = 0;  // 0: never validated by counting
    uint32_t validModesSeconds = 5;
    bool filterUnassigned = true;
    uint32_t globesPort = 0;
    std::string globesTableName;
    std::string globesStationId;
    uint32_t flightExpireTime = 3600;
    uint32_t webPort = 0;  // 0: no web side
    std::string webAuthUser;
    std::string webAuthPassword;
    bool metric = false;
    bool disableWebLog = false;
    uint32_t filterDup = 0;
    bool logNoConsole = false;
    uint32_t logLevel = 4;
    std::string logFile;
    float locationLat = 0;
    float locationLon = 0;
    bool hasLocation = false;
    bool hasReferencePoint = false;
    MapPoint referencePoint;
    std::string googleKey;
    bool dbReadOnly = false;
    bool beastKeepalive = false;
};
