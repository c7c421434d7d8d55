// Aims: plugin discovery: the folder walk, the probes in child processes, and the scan cache.
#include "velmora/dsp/vst/VSTDSPPluginsManagement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace velmora {

namespace {

// Finds plugin files, describes each one through a child process or the JSON cache, and builds the
// plugin list from those that succeeded. Discovery walks the folder, hands the paths to the scan,
// and the scan splits them into cache hits and files to probe. Worker threads run the probes and
// fill separate entries; the cache is changed and saved only after they have been joined. The
// child's text report and the cache use the same field names, so a new description field has to be
// added to the parser and to both JSON converters, with this version raised so that older caches
// are dropped.
constexpr int kCacheVersion = 1;

void walk(const QString &folder, QSet<QString> &seen, QStringList &out)
{
    // The canonical path identifies a folder whatever link led to it; it is empty for a link whose
    // target is gone. The paths put in the list still go through the link as it was reached.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || seen.contains(real))
        return;
    // The folder is marked before its sub-folders are walked, otherwise a link back to it would
    // recurse without end.
    seen.insert(real);
    QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &f : files)
        out << f.absoluteFilePath();
    const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &d : dirs)
        walk(d.absoluteFilePath(), seen, out);
}

void setText(char (&dst)[80], const QString &text)
{
    // Clearing all 80 bytes and copying at most 79 keeps the text NUL-terminated.
    std::memset(dst, 0, sizeof dst);
    const QByteArray bytes = text.toLocal8Bit().left(79);
    std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
}

// The scanner's report: "velmora-vst-scan 1", key=value lines, "end".
bool parseReport(const QByteArray &output, BASS_VST_INFO &info)
{
    const QList<QByteArray> lines = output.split('\n');
    // Lines before the header are skipped, and without a header the report is rejected.
    int first = lines.indexOf(QByteArray("velmora-vst-scan 1"));
    if (first < 0)
        return false;
    bool ended = false, error = false;
    info = BASS_VST_INFO{};
    for (int i = first + 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line == "end") {
            ended = true;
            break;
        }
        // The split is at the first "=", so a name such as "A=B" keeps its own sign.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        const QString text = QString::fromLocal8Bit(value);
        // Parsed for every line, text ones included; a value that is not a number simply gives 0.
        const uint32_t number = value.toUInt();
        if (key == "error")
            error = true;
        else if (key == "uniqueID")
            info.uniqueID = number;
        else if (key == "effectName")
            setText(info.effectName, text);
        else if (key == "effectVersion")
            info.effectVersion = number;
        else if (key == "effectVstVersion")
            info.effectVstVersion = number;
        else if (key == "hostVstVersion")
            info.hostVstVersion = number;
        else if (key == "productName")
            setText(info.productName, text);
        else if (key == "vendorName")
            setText(info.vendorName, text);
        else if (key == "vendorVersion")
            info.vendorVersion = number;
        else if (key == "chansIn")
            info.chansIn = number;
        else if (key == "chansOut")
            info.chansOut = number;
        else if (key == "initialDelay")
            info.initialDelay = number;
        else if (key == "hasEditor")
            info.hasEditor = number;
        else if (key == "editorWidth")
            info.editorWidth = number;
        else if (key == "editorHeight")
            info.editorHeight = number;
        else if (key == "isInstrument")
            info.isInstrument = number;
    }
    // A report without "end" was cut short and counts as failed, even though info may already be
    // partly filled.
    return ended && !error;
}

enum class TProbe { Ok, Failed, NotRun };

// NotRun: the scanner itself could not start; nothing is known about the file then.
TProbe probe(const QString &scanner, const QString &file, int timeLimitMs, BASS_VST_INFO &info)
{
    QProcess process;
    process.setProgram(scanner);
    process.setArguments({file});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The scanner sends the plugin's own output to standard error, so dropping it here keeps it
    // out of the report.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // The time limit applies to the start and to the run separately, so one probe can take up to
    // twice the limit.
    if (!process.waitForStarted(timeLimitMs))
        return TProbe::NotRun;
    if (!process.waitForFinished(timeLimitMs)) {
        process.kill();
        // Gives the killed child up to a second to end before the QProcess object is destroyed.
        process.waitForFinished(1000);
        return TProbe::Failed;
    }
    // A plugin that crashes the scanner shows up here as an abnormal exit, before any output is
    // parsed.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return TProbe::Failed;
    return parseReport(process.readAllStandardOutput(), info) ? TProbe::Ok : TProbe::Failed;
}

QJsonObject infoToJson(const BASS_VST_INFO &i)
{
    QJsonObject o;
    // JSON numbers are doubles, which hold every 32-bit value exactly, so the numbers survive the
    // trip through the cache.
    o[QStringLiteral("uniqueID")] = double(i.uniqueID);
    o[QStringLiteral("effectName")] = VSTInfoText(i.effectName);
    o[QStringLiteral("effectVersion")] = double(i.effectVersion);
    o[QStringLiteral("effectVstVersion")] = double(i.effectVstVersion);
    o[QStringLiteral("hostVstVersion")] = double(i.hostVstVersion);
    o[QStringLiteral("productName")] = VSTInfoText(i.productName);
    o[QStringLiteral("vendorName")] = VSTInfoText(i.vendorName);
    o[QStringLiteral("vendorVersion")] = double(i.vendorVersion);
    o[QStringLiteral("chansIn")] = double(i.chansIn);
    o[QStringLiteral("chansOut")] = double(i.chansOut);
    o[QStringLiteral("initialDelay")] = double(i.initialDelay);
    o[QStringLiteral("hasEditor")] = double(i.hasEditor);
    o[QStringLiteral("editorWidth")] = double(i.editorWidth);
    o[QStringLiteral("editorHeight")] = double(i.editorHeight);
    o[QStringLiteral("isInstrument")] = double(i.isInstrument);
    return o;
}

BASS_VST_INFO infoFromJson(const QJsonObject &o)
{
    BASS_VST_INFO i{};
    // A key missing from the record reads as 0.
    auto n = [&](const char *key) { return uint32_t(o.value(QLatin1String(key)).toDouble()); };
    i.uniqueID = n("uniqueID");
    setText(i.effectName, o.value(QStringLiteral("effectName")).toString());
    i.effectVersion = n("effectVersion");
    i.effectVstVersion = n("effectVstVersion");
    i.hostVstVersion = n("hostVstVersion");
    setText(i.productName, o.value(QStringLiteral("productName")).toString());
    setText(i.vendorName, o.value(QStringLiteral("vendorName")).toString());
    i.vendorVersion = n("vendorVersion");
    i.chansIn = n("chansIn");
    i.chansOut = n("chansOut");
    i.initialDelay = n("initialDelay");
    i.hasEditor = n("hasEditor");
    i.editorWidth = n("editorWidth");
    i.editorHeight = n("editorHeight");
    i.isInstrument = n("isInstrument");
    return i;
}

QJsonObject loadCache(const QString &fileName)
{
    // Every failure here, from an unset name to an unreadable file or another version, gives an
    // empty object, which means that all files are probed again.
    if (fileName.isEmpty())
        return {};
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    if (root.value(QStringLiteral("version")).toInt() != kCacheVersion)
        return {};
    return root.value(QStringLiteral("files")).toObject();
}

void saveCache(const QString &fileName, const QJsonObject &files)
{
    if (fileName.isEmpty())
        return;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QJsonObject root;
    root[QStringLiteral("version")] = kCacheVersion;
    root[QStringLiteral("files")] = files;
    // QSaveFile writes to a temporary file and replaces the old cache only on commit, so an
    // interrupted save cannot leave half a cache.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    f.commit(); // a failed write keeps the old cache; the next start probes again
}

QString defaultScanner()
{
    // applicationDirPath needs an application object; without one the folder comes from the
    // running executable's link in /proc.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return dir + QStringLiteral("/velmora-vst-scan");
}

} // namespace

QString VSTInfoText(const char *text) { return QString::fromLocal8Bit(text, int(strnlen(text, 80))); }

QStringList ListVSTPluginFiles(const QString &folder)
{
    QStringList out;
    QSet<QString> seen;
    if (QFileInfo(folder).isDir())
        walk(folder, seen, out);
    return out;
}

// Works in three steps: match each file against the cache, probe the rest in parallel, then merge
// the new results into the cache. Entries keep the order of files throughout, because probes write
// by index.
std::vector<TVSTScanEntry> ScanVSTPluginFiles(const QStringList &files, const TVSTScanOptions &options,
                                              TVSTScanStats *stats)
{
    std::vector<TVSTScanEntry> entries(size_t(files.size()));
    QJsonObject cache = loadCache(options.CacheFileName);
    std::vector<size_t> toProbe;
    std::vector<QJsonObject> keys(entries.size());
    int fromCache = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        TVSTScanEntry &e = entries[i];
        e.FileName = files[int(i)];
        const QFileInfo fi(e.FileName);
        QJsonObject key;
        // Size and time are taken before the probe. If the file is replaced while the scan runs,
        // the record carries the old values and the next scan probes it again.
        key[QStringLiteral("size")] = double(fi.size());
        key[QStringLiteral("mtime")] = double(fi.lastModified().toMSecsSinceEpoch());
        keys[i] = key;
        const QJsonObject cached = cache.value(e.FileName).toObject();
        // A recorded failure matches too, so a plugin that failed is not probed again until its
        // size or modification time changes.
        if (!cached.isEmpty() && cached.value(QStringLiteral("size")) == key.value(QStringLiteral("size")) &&
            cached.value(QStringLiteral("mtime")) == key.value(QStringLiteral("mtime"))) {
            e.Ok = cached.value(QStringLiteral("ok")).toBool();
            if (e.Ok)
                e.Info = infoFromJson(cached.value(QStringLiteral("info")).toObject());
            ++fromCache;
        } else {
            toProbe.push_back(i);
        }
    }

    const QString scanner = options.ScannerProgram.isEmpty() ? defaultScanner() : options.ScannerProgram;
    int parallel = options.Parallel;
    // hardware_concurrency may return 0, which becomes 1; 16 cores give 8.
    if (parallel <= 0)
        parallel = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    // No more threads than files: three files to probe start at most three, and none start no
    // thread at all.
    parallel = std::min<int>(parallel, int(toProbe.size()));
    std::atomic<size_t> next{0};
    // One char per entry, not vector<bool>, whose packed bits would make workers on neighbouring
    // entries write to the same memory.
    std::vector<char> known(entries.size(), 1);
    auto worker = [&] {
        for (;;) {
            // Each fetch_add hands out a different position, so no two workers touch the same
            // entry and no lock is needed.
            const size_t k = next.fetch_add(1);
            if (k >= toProbe.size())
                return;
            TVSTScanEntry &e = entries[toProbe[k]];
            const TProbe result = probe(scanner, e.FileName, options.TimeLimitMs, e.Info);
            e.Ok = result == TProbe::Ok;
            known[toProbe[k]] = result != TProbe::NotRun;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t)
        threads.emplace_back(worker);
    // All probes must be finished before entries and known are read below.
    for (auto &t : threads)
        t.join();

    if (!toProbe.empty() || !options.CacheFileName.isEmpty()) {
        for (size_t i : toProbe) {
            // The scanner never started, so storing a failure would shut out a plugin that was
            // never tried.
            if (!known[i])
                continue; // probed again next time
            QJsonObject record = keys[i];
            record[QStringLiteral("ok")] = entries[i].Ok;
            if (entries[i].Ok)
                record[QStringLiteral("info")] = infoToJson(entries[i].Info);
            cache[entries[i].FileName] = record;
        }
        // Files that are gone leave the cache.
        for (const QString &path : cache.keys())
            if (!QFileInfo::exists(path))
                cache.remove(path);
        // When nothing was probed, the cache can differ from the file only by removed paths, so
        // comparing the counts is enough to avoid a needless write.
        if (!toProbe.empty() || cache.size() != loadCache(options.CacheFileName).size())
            saveCache(options.CacheFileName, cache);
    }
    if (stats) {
        stats->Files = int(entries.size());
        stats->Probed = int(toProbe.size());
        stats->FromCache = fromCache;
        // Counts cached failures and files whose scanner did not start as well as probes that
        // failed now.
        stats->Failed = int(std::count_if(entries.begin(), entries.end(), [](const auto &e) { return !e.Ok; }));
    }
    return entries;
}

void DiscoverVSTDSPPlugins(const QString &folder, std::vector<std::unique_ptr<TVSTDSPPlugin>> &plugins,
                           const TVSTScanOptions &options, TVSTScanStats *stats)
{
    // Emptied before the folder check, so a missing folder does not leave the previous list
    // standing.
    plugins.clear();
    if (!QFileInfo(folder).isDir()) {
        if (stats)
            *stats = {};
        return;
    }
    const auto entries = ScanVSTPluginFiles(ListVSTPluginFiles(folder), options, stats);
    for (const TVSTScanEntry &e : entries) {
        if (!e.Ok)
            continue;
        auto plugin = std::make_unique<TVSTDSPPlugin>();
        plugin->FileName = e.FileName.toStdString();
        plugin->Info = e.Info;
        QString name = VSTInfoText(e.Info.effectName);
        // completeBaseName drops only the last extension: "reverb.v2.so" is listed as "reverb.v2".
        if (name.isEmpty())
            name = QFileInfo(e.FileName).completeBaseName();
        plugin->Name = name.toStdString();
        plugins.push_back(std::move(plugin));
    }
}

QString VSTDSPPluginCaption(const TVSTDSPPlugin &plugin)
{
    const QString name = QString::fromStdString(plugin.Name);
    const QString vendor = VSTInfoText(plugin.Info.vendorName);
    return vendor.isEmpty() ? name : name + QStringLiteral(" by ") + vendor;
}

} // namespace velmora
