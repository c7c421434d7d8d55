// Aims: plugin discovery as the program runs it: the probes in child processes leave out a
// plugin that crashes, ends its process or hangs at load (or crashes describing itself) and
// list the rest; empty and missing folders; names ("Name by vendor", the file name for a plugin
// without a name); sub-folders and links without loops; the scan cache (a second scan probes
// nothing, a changed file is probed again).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "velmora/dsp/vst/SafeFileNamePart.h"
#include "velmora/dsp/vst/VSTDSPPluginsManagement.h"

using namespace velmora;

namespace {

QString TestPlugin(const char *name) { return QStringLiteral(VST_TEST_PLUGIN_DIR "/") + name + ".so"; }

TVSTScanOptions Options(const QString &cache = QString()) {
  TVSTScanOptions o;
  o.ScannerProgram = QStringLiteral(VST_SCANNER);
  o.CacheFileName = cache;
  o.TimeLimitMs = 3000;
  return o;
}

void Copy(const char *plugin, const QString &to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  ASSERT_TRUE(QFile::copy(TestPlugin(plugin), to)) << to.toStdString();
}

QStringList Captions(const std::vector<std::unique_ptr<TVSTDSPPlugin>> &plugins) {
  QStringList out;
  for (const auto &p : plugins)
    out << VSTDSPPluginCaption(*p);
  return out;
}

} // namespace

TEST(VSTDiscovery, PluginsThatCrashExitOrHangAtLoadAreLeftOutAndTheRestListed) {
  QTemporaryDir dir;
  for (const char *p : {"crash_at_load", "crash_at_name", "exit_at_load", "hang_at_load", "acme_reverb"})
    Copy(p, dir.path() + "/" + p + ".so");
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-stereo.so"),
                          dir.path() + "/compressor-stereo.so"));
  std::vector<std::unique_ptr<TVSTDSPPlugin>> plugins;
  TVSTScanStats stats;
  DiscoverVSTDSPPlugins(dir.path(), plugins, Options(), &stats);
  EXPECT_EQ(Captions(plugins), (QStringList{"Reverb by Acme", "Compressor Stereo by LSP VST"}));
  EXPECT_EQ(stats.Files, 6);
  EXPECT_EQ(stats.Failed, 4);
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[0]->Name, "Reverb");
  EXPECT_EQ(plugins[0]->FileName, (dir.path() + "/acme_reverb.so").toStdString());
  EXPECT_EQ(plugins[0]->Info.chansIn, 2u);
  EXPECT_EQ(plugins[1]->Info.hasEditor, 1u);
  EXPECT_EQ(plugins[0]->Info.editorWidth, 400u) << "the editor size, asked on the run's X server";
  EXPECT_EQ(plugins[0]->Info.editorHeight, 300u);
}

TEST(VSTDiscovery, EmptyAndMissingFoldersGiveAnEmptyList) {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<TVSTDSPPlugin>> plugins;
  plugins.push_back(std::make_unique<TVSTDSPPlugin>()); // emptied first
  DiscoverVSTDSPPlugins(dir.path(), plugins, Options());
  EXPECT_TRUE(plugins.empty());
  QFile(dir.path() + "/readme.txt").open(QIODevice::WriteOnly);
  DiscoverVSTDSPPlugins(dir.path(), plugins, Options());
  EXPECT_TRUE(plugins.empty());
  DiscoverVSTDSPPlugins(dir.path() + "/missing", plugins, Options());
  EXPECT_TRUE(plugins.empty());
}

TEST(VSTDiscovery, APluginWithoutANameIsListedUnderItsFileNameWithoutVendor) {
  QTemporaryDir dir;
  Copy("no_name", dir.path() + "/My.Plugin.so");
  std::vector<std::unique_ptr<TVSTDSPPlugin>> plugins;
  DiscoverVSTDSPPlugins(dir.path(), plugins, Options());
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]->Name, "My.Plugin");
  EXPECT_EQ(VSTDSPPluginCaption(*plugins[0]), "My.Plugin");
}

TEST(VSTDiscovery, SubFoldersAndLinksAreFollowedAndLoopsWalkedOnce) {
  QTemporaryDir dir;
  Copy("acme_reverb", dir.path() + "/a/deeper/acme_reverb.so");
  Copy("no_name", dir.path() + "/b/no_name.so");
  ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/a/loop"));        // back to the top
  ASSERT_TRUE(QFile::link(dir.path() + "/b", dir.path() + "/c-link")); // b a second time
  const QStringList files = ListVSTPluginFiles(dir.path());
  EXPECT_EQ(files, (QStringList{dir.path() + "/a/deeper/acme_reverb.so", dir.path() + "/b/no_name.so"}));
}

TEST(VSTDiscovery, TheScanCacheSkipsUnchangedFilesAndProbesChangedAndNewOnes) {
  QTemporaryDir dir, data;
  const QString cache = data.path() + "/" + VSTScanCacheFileName;
  Copy("acme_reverb", dir.path() + "/one.so");
  Copy("crash_at_load", dir.path() + "/two.so");
  std::vector<std::unique_ptr<TVSTDSPPlugin>> plugins;
  TVSTScanStats stats;
  DiscoverVSTDSPPlugins(dir.path(), plugins, Options(cache), &stats);
  EXPECT_EQ(stats.Probed, 2);
  ASSERT_TRUE(QFileInfo::exists(cache));

  // A bad scanner proves that nothing is probed: the cache alone gives the same list.
  TVSTScanOptions cachedOnly = Options(cache);
  cachedOnly.ScannerProgram = QStringLiteral("/nonexistent/velmora-vst-scan");
  DiscoverVSTDSPPlugins(dir.path(), plugins, cachedOnly, &stats);
  EXPECT_EQ(stats.Probed, 0);
  EXPECT_EQ(stats.FromCache, 2);
  EXPECT_EQ(stats.Failed, 1) << "a failed probe is remembered too";
  EXPECT_EQ(Captions(plugins), QStringList{"Reverb by Acme"});

  // Without a scanner nothing is known about a new file: it is not listed, and not remembered.
  Copy("no_name", dir.path() + "/four.so");
  DiscoverVSTDSPPlugins(dir.path(), plugins, cachedOnly, &stats);
  EXPECT_EQ(Captions(plugins), QStringList{"Reverb by Acme"});

  // A changed file (another size), a new one and the one the scanner never saw are probed.
  ASSERT_TRUE(QFile::remove(dir.path() + "/two.so"));
  Copy("acme_reverb_12", dir.path() + "/two.so");
  Copy("no_name", dir.path() + "/three.so");
  DiscoverVSTDSPPlugins(dir.path(), plugins, Options(cache), &stats);
  EXPECT_EQ(stats.Probed, 3);
  EXPECT_EQ(stats.FromCache, 1);
  EXPECT_EQ(Captions(plugins), (QStringList{"four", "Reverb by Acme", "three", "Reverb by Acme"}));
}

TEST(VSTFileNames, PluginSuppliedNamesStayInsideTheirFolder) {
  struct Case {
    const char *in, *replaced, *safe;
  } cases[] = {
      {"Warm/Low", "Warm_Low", "Warm_Low"},
      {"a*b<c>d\"e\\f/g:h|i?j", "a_b_c_d_e_f_g_h_i_j", "a_b_c_d_e_f_g_h_i_j"},
      {"", "", "_"},
      {".", ".", "_"},
      {"..", "..", "_"},
      {"../../etc", ".._.._etc", ".._.._etc"},
      {"Reverb", "Reverb", "Reverb"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ReplaceInvalidFileNameChars(QString::fromUtf8(c.in)), QString::fromUtf8(c.replaced)) << c.in;
    EXPECT_EQ(SafeFileNamePart(QString::fromUtf8(c.in)), QString::fromUtf8(c.safe)) << c.in;
  }
}
