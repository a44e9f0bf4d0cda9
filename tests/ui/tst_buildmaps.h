#pragma once
// Small maps for the GUI build tests, written to a scratch folder together with their
// information texts, and helpers to read what a build wrote there.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "model/mapfile.h"
#include "model/network.h"
#include "support/links.h"
#include "ui/text1252.h"

namespace buildmaps {

using namespace kestrel;

// Site n of kind SITE at a spread-out position, switch 1 addressed "ADDR<n>".
inline int addSwitchSite(NetworkModel& m, const std::string& address)
{
    const int n = m.siteCount + 1;
    const AddResult r = addSite(m, SiteKind::SITE, 600.0f + 1800.0f * ((n - 1) % 6),
                                900.0f + 1800.0f * ((n - 1) / 6));
    SwitchSlot& s = m.sites[r.index].switches[1];
    s.address = address;
    s.callsign = "GB7S" + std::to_string(n);
    s.frequency = "144.650";
    return r.index;
}

inline void addLink(NetworkModel& m, int from, int to, float q, int fromSlot = 1, int toSlot = 1)
{
    kestrel::testing::appendLink(m, from, fromSlot, to, toSlot, q);
}

// Sites 1..n in a chain, each linked to the next (Q 1, 2, 3, ...).
inline NetworkModel chainMap(int n)
{
    NetworkModel m;
    for (int k = 1; k <= n; ++k)
        addSwitchSite(m, "ADDR" + std::to_string(k));
    for (int k = 1; k < n; ++k)
        addLink(m, k, k + 1, static_cast<float>(k));
    return m;
}

// Every site linked to every other: many paths for the search to follow.
inline NetworkModel meshMap(int n)
{
    NetworkModel m;
    for (int k = 1; k <= n; ++k)
        addSwitchSite(m, "ADDR" + std::to_string(k));
    for (int a = 1; a <= n; ++a)
        for (int b = a + 1; b <= n; ++b)
            addLink(m, a, b, 1.0f + 0.5f * static_cast<float>((a * 7 + b * 3) % 5));
    return m;
}

inline bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Writes `m` as network.map, with the shared information text DEFAULT.TXT, into `folder`.
inline QString writeMapWithText(const QTemporaryDir& folder, const NetworkModel& m)
{
    const QString map = folder.filePath(QStringLiteral("network.map"));
    if (!writeMapFile(fileNameToBytes(map), m).ok)
        return {};
    if (!writeText(folder.filePath(QStringLiteral("DEFAULT.TXT")),
                   "Welcome to $n ($c), node $a\r\nBuilt $u $t\r\n"))
        return {};
    return map;
}

// The .CNF files in a folder, sorted.
inline QStringList cnfFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.CNF")}, QDir::Files, QDir::Name);
}

}  // namespace buildmaps
