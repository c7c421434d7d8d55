// Aims: the device state file over real device objects of every input kind: the keys each
// device writes and in which order, a full round trip, the plugin records as parameter memories,
// the route keys of both file versions, the future-version question, files that other runs (or
// damage) left behind, and a write cut short by a killed process.
#include "velmora/app/IniFile.h"
#include "velmora/engine/DeviceStateFile.h"
#include "velmora/engine/DeviceTree.h"
#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

const QString Global = QStringLiteral("Global");

// One device of every kind the input tree holds, under the IDs discovery would give them.
struct Tree {
  TDeviceTree tree;
  TInputAudioDeviceStream *wasapi = nullptr;
  TInputAudioDeviceStreamASIO *asioPair = nullptr;
  TInputAudioDeviceStreamASIOChannel *asioMono = nullptr;
  TInputAudioDeviceStream *asioRoot = nullptr;
  TInputAudioDeviceStreamRecordAll *recordAll = nullptr;

  Tree()
  {
    auto all = std::make_unique<TInputAudioDeviceStreamRecordAll>();
    recordAll = all.get();
    all->ID = all->Name = "Record all active input channels to a multi-channel audio file";
    const std::string allName = all->Name;
    tree.Add(allName, 0, std::move(all));
    TDeviceTreeNode *group = tree.Add("WASAPI", 0);
    auto w = std::make_unique<TInputAudioDeviceStream>();
    wasapi = w.get();
    w->ID = "WASAPI:{in}.velmora_test_a.monitor";
    w->Name = "TestSinkA (loopback)";
    w->DeviceType = dtWASAPI;
    group->AddChild("TestSinkA (loopback)", 0, std::move(w));
    TDeviceTreeNode *asio = tree.Add("ASIO", 0);
    auto root = std::make_unique<TInputAudioDeviceStream>();
    asioRoot = root.get();
    root->ID = "ASIO:default";
    root->Name = "JACK default";
    root->DeviceType = dtASIO;
    root->IsASIORoot = true;
    TDeviceTreeNode *rootNode = asio->AddChild("JACK default", 0, std::move(root));
    auto pair = std::make_unique<TInputAudioDeviceStreamASIO>();
    asioPair = pair.get();
    pair->ID = "ASIO:default:in:0";
    pair->Name = "capture_1 + capture_2";
    pair->DeviceType = dtASIO;
    rootNode->AddChild("capture_1 + capture_2", 0, std::move(pair));
    auto mono = std::make_unique<TInputAudioDeviceStreamASIOChannel>();
    asioMono = mono.get();
    mono->ID = "ASIO:default:in:mono:1";
    mono->Name = "capture_2";
    mono->DeviceType = dtASIO;
    rootNode->AddChild("capture_2", 0, std::move(mono));
  }
  std::vector<TAudioDeviceStream *> devices() const
  {
    return {recordAll, wasapi, asioRoot, asioPair, asioMono};
  }
};

// A field as text, exact for floats, so that two devices compare as their values really are.
std::string Text(const std::string &v) { return v; }
std::string Text(bool v) { return v ? "1" : "0"; }
std::string Text(int32_t v) { return std::to_string(v); }
std::string Text(float v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}
std::string PluginsText(const TAudioDeviceStream &d)
{
  std::string text;
  for (const auto &record : d.VSTDSPs) {
    text += record->Name + ":";
    for (float v : record->Params)
      text += " " + Text(v);
    text += ";";
  }
  return text;
}

// One key of a device's section, in the order the file holds them.
struct StoredKey {
  const char *key;
  // The value in the file after Customise(d, 1).
  std::string writtenForOne;
  // What the field reads as when the key is missing; none: the field keeps the value it had.
  std::optional<std::string> whenMissing;
  // A value outside what the device can use reads as when the key is missing.
  bool damagedReadsAsMissing;
  // The field the key is read into, as text; none: not read here.
  std::function<std::string(const TAudioDeviceStream &)> field;
  // Gives the field a value apart from its default, varied by n; none: the test leaves it.
  std::function<void(TAudioDeviceStream &, int n)> customise;
};

const std::optional<std::string> Keeps;

// A key whose field the test sets: `at` picks the field of a device, value(n) is its value for
// Customise(d, n).
template <typename At, typename Value>
StoredKey Stored(const char *key, std::string writtenForOne, std::optional<std::string> whenMissing,
                 bool damagedReadsAsMissing, At at, Value value)
{
  return {key, std::move(writtenForOne), std::move(whenMissing), damagedReadsAsMissing,
          [at](const TAudioDeviceStream &d) { return Text(at(d)); },
          [at, value](TAudioDeviceStream &d, int n) { at(d) = value(n); }};
}

// An equalizer band: its gain is (3 * band + n) % 31 - 15 for Customise(d, n).
template <typename At>
StoredKey Band(const char *key, int band, std::string writtenForOne, At at)
{
  return Stored(key, std::move(writtenForOne), Keeps, false, at, [band](int n) { return (band * 3 + n) % 31 - 15; });
}

const std::vector<StoredKey> &Keys()
{
  static const std::vector<StoredKey> keys = {
      {"Output monitor device ID", "", Keeps, false, {}, {}},
      Stored("Display name", "Custom name 1", Keeps, false, [](auto &d) -> auto & { return d.Name; },
             [](int n) { return "Custom name " + std::to_string(n); }),
      {"Enabled", "0", Text(false), false, [](const TAudioDeviceStream &d) { return Text(d.Start); }, {}},
      Stored("Sample rate", "96000", Text(0), true, [](auto &d) -> auto & { return d.SampleRate; }, [](int) { return 96000; }),
      Stored("Channels", "2", Keeps, true, [](auto &d) -> auto & { return d.Channels; }, [](int n) { return 1 + n; }),
      Stored("Bit depth", "1", Keeps, true, [](auto &d) -> auto & { return d.BitDepth; }, [](int) { return abd24bit; }),
      // 0.35 widened to double, as the float really is.
      Stored("Volume", "0.349999994039536", Keeps, true, [](auto &d) -> auto & { return d.Volume; },
             [](int n) { return 0.25f + 0.1f * static_cast<float>(n); }),
      Stored("Muted", "0", Text(false), false, [](auto &d) -> auto & { return d.Muted; }, [](int n) { return n % 2 == 0; }),
      Stored("Solo state", "2", Keeps, true, [](auto &d) -> auto & { return d.SoloState; },
             [](int n) { return n % 2 ? adssSoloing : adssSoloMuted; }),
      Stored("EQ enabled", "1", Keeps, false, [](auto &d) -> auto & { return d.EqualizerSettings.Enabled; },
             [](int) { return true; }),
      Stored("EQ bandwith", "1.29999995231628", Keeps, true, [](auto &d) -> auto & { return d.EqualizerSettings.Bandwith; },
             [](int) { return 1.3f; }),
      Band("EQ 31", 0, "-14", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer31; }),
      Band("EQ 62", 1, "-11", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer62; }),
      Band("EQ 125", 2, "-8", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer125; }),
      Band("EQ 250", 3, "-5", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer250; }),
      Band("EQ 500", 4, "-2", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer500; }),
      Band("EQ 1K", 5, "1", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer1K; }),
      Band("EQ 2K", 6, "4", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer2K; }),
      Band("EQ 4K", 7, "7", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer4K; }),
      Band("EQ 7K", 8, "10", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer7K; }),
      Band("EQ 11K", 9, "13", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer11K; }),
      Band("EQ 16K", 10, "-15", [](auto &d) -> auto & { return d.EqualizerSettings.Equalizer16K; }),
      // n plugin records; the records of the run are dropped when the file has none.
      {"VST DSP plugin 0", "Plugin 0", "", false, PluginsText,
       [](TAudioDeviceStream &d, int n) {
         d.FreeVSTDSPs();
         for (int p = 0; p < n; ++p) {
           auto r = std::make_unique<TVSTDSPPluginAssigned>();
           r->Name = "Plugin " + std::to_string(p);
           r->Params = {0.125f, 0.5f + 0.1f * static_cast<float>(p), 1.0f};
           d.VSTDSPs.push_back(std::move(r));
         }
       }},
      Stored("Recording file name", "/music/take 1.flac", Keeps, false, [](auto &d) -> auto & { return d.DeviceRecording.FileName; },
             [](int n) { return "/music/take " + std::to_string(n) + ".flac"; }),
      Stored("Recording sample rate", "48000", Text(44100), true, [](auto &d) -> auto & { return d.DeviceRecording.SampleRate; },
             [](int) { return 48000; }),
      Stored("Recording channels", "1", Text(2), true, [](auto &d) -> auto & { return d.DeviceRecording.Channels; },
             [](int n) { return n == 0 ? -4 : 1; }),
      Stored("Recording bit depth", "0", Text(abd32bitfloat), true, [](auto &d) -> auto & { return d.DeviceRecording.BitDepth; },
             [](int) { return abd16bit; }),
      Stored("Recording bit rate", "192", Text(320), true, [](auto &d) -> auto & { return d.DeviceRecording.BitRate; },
             [](int) { return 192; }),
      Stored("Recording encoding format", "2", Text(eptWAV), true,
             [](auto &d) -> auto & { return d.DeviceRecording.EncodingPresetType; }, [](int) { return eptFLAC; }),
  };
  return keys;
}

// Sets every stored field of a device to a value that differs from its default, varied by n.
void Customise(TAudioDeviceStream &d, int n)
{
  for (const StoredKey &k : Keys())
    if (k.customise)
      k.customise(d, n);
}

// The fields the test sets are the same in both devices.
void ExpectSameState(const TAudioDeviceStream &a, const TAudioDeviceStream &b)
{
  SCOPED_TRACE(a.ID);
  for (const StoredKey &k : Keys())
    if (k.customise) {
      EXPECT_EQ(k.field(a), k.field(b)) << k.key;
    }
}

class StateFile : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("Last state.inisf"));

  void Write(const QByteArray &text)
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QByteArray Read() const
  {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool Load(Tree &t, bool connections = false, const std::function<bool()> &ask = {})
  {
    return LoadDeviceStateFile(file, t.tree, connections, ask);
  }
};

} // namespace

TEST_F(StateFile, EveryKeyOfEveryDeviceKindComesBack)
{
  Tree saved;
  int n = 0;
  for (TAudioDeviceStream *d : saved.devices())
    Customise(*d, n++);
  ASSERT_TRUE(SaveDeviceStateFile(file, saved.tree));

  Tree loaded;
  ASSERT_TRUE(Load(loaded));
  for (size_t i = 0; i < saved.devices().size(); ++i)
    ExpectSameState(*saved.devices()[i], *loaded.devices()[i]);
  // The records are parameter memories: nothing is applied, nothing points to a plugin.
  for (const auto &record : loaded.asioPair->VSTDSPs) {
    EXPECT_EQ(record->Handle, 0u);
    EXPECT_EQ(record->Target, nullptr);
    EXPECT_FALSE(record->Activate);
  }
  const TIniFile ini(file);
  EXPECT_EQ(ini.ReadInteger(Global, QStringLiteral("Version"), 0), 2);
  // 1.3 widened to double, as the float really is.
  EXPECT_EQ(ini.ReadString(QString::fromStdString(saved.wasapi->ID), QStringLiteral("EQ bandwith"), {}),
            QStringLiteral("1.29999995231628"));
}

TEST_F(StateFile, KeysAreWrittenInTheirOrderAndAStreamWithoutPluginsHasOnlyTheEndMarker)
{
  Tree t;
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  const TIniFile ini(file);
  const QStringList keys = ini.ReadSection(QString::fromStdString(t.wasapi->ID));
  QStringList expected;
  for (const StoredKey &k : Keys())
    expected << QString::fromLatin1(k.key);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(ini.ReadString(QString::fromStdString(t.wasapi->ID), QStringLiteral("VST DSP plugin 0"), {}),
            QStringLiteral("End of list"));
  // Sections in tree order after "Global", one per device.
  QStringList sections;
  for (TAudioDeviceStream *d : t.devices())
    sections << QString::fromStdString(d->ID);
  EXPECT_EQ(ini.ReadSections(), QStringList{Global} + sections);
}

TEST_F(StateFile, EveryKeyIsWrittenInItsForm)
{
  Tree t;
  Customise(*t.wasapi, 1);
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  const TIniFile ini(file);
  for (const StoredKey &k : Keys())
    EXPECT_EQ(ini.ReadString(QString::fromStdString(t.wasapi->ID), QString::fromLatin1(k.key), QStringLiteral("(missing)"))
                  .toStdString(),
              k.writtenForOne)
        << k.key;
}

TEST_F(StateFile, PluginRecordsAreWrittenWithTheirValuesAndAShorterListLeavesOldKeysUnread)
{
  Tree t;
  Customise(*t.wasapi, 3);
  t.wasapi->VSTDSPs[1]->Handle = 0; // a parameter memory keeps its values
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  Customise(*t.wasapi, 1);
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));

  const TIniFile ini(file);
  const QString sec = QString::fromStdString(t.wasapi->ID);
  EXPECT_EQ(ini.ReadString(sec, QStringLiteral("VST DSP plugin 0"), {}), QStringLiteral("Plugin 0"));
  EXPECT_EQ(ini.ReadInteger(sec, QStringLiteral("VST DSP plugin 0 - Param count"), 0), 3);
  EXPECT_EQ(ini.ReadString(sec, QStringLiteral("VST DSP plugin 0 - Param 1"), {}), QStringLiteral("0.5"));
  EXPECT_EQ(ini.ReadString(sec, QStringLiteral("VST DSP plugin 0 - Activate"), {}), QStringLiteral("0"));
  EXPECT_EQ(ini.ReadString(sec, QStringLiteral("VST DSP plugin 1"), {}), QStringLiteral("End of list"));
  EXPECT_EQ(ini.ReadString(sec, QStringLiteral("VST DSP plugin 2"), {}), QStringLiteral("Plugin 2")) << "kept from the older run";

  Tree loaded;
  ASSERT_TRUE(Load(loaded));
  ASSERT_EQ(loaded.wasapi->VSTDSPs.size(), 1u);
  EXPECT_EQ(loaded.wasapi->VSTDSPs[0]->Name, "Plugin 0");
}

TEST_F(StateFile, ActivateIsReadIntoTheRecordAndSectionsOfOtherDevicesStay)
{
  Write("[Global]\nVersion=2\n[Gone device]\nDisplay name=Old\n[WASAPI:{in}.velmora_test_a.monitor]\n"
        "VST DSP plugin 0=Reverb\nVST DSP plugin 0 - Activate=1\nVST DSP plugin 0 - Param count=2\n"
        "VST DSP plugin 0 - Param 0=0.25\nVST DSP plugin 1=End of list\n");
  Tree t;
  ASSERT_TRUE(Load(t));
  ASSERT_EQ(t.wasapi->VSTDSPs.size(), 1u);
  EXPECT_TRUE(t.wasapi->VSTDSPs[0]->Activate);
  EXPECT_EQ(t.wasapi->VSTDSPs[0]->Params, (std::vector<float>{0.25f, 0.0f}));
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  EXPECT_TRUE(Read().contains("[Gone device]\nDisplay name=Old\n"));
}

// Another run may write the file between this run's load and its save: what that run wrote and
// this one does not write stays, whether this run changed something or nothing.
TEST_F(StateFile, KeysAnotherRunWroteAfterTheLoadStay)
{
  Tree first;
  Customise(*first.wasapi, 2);
  ASSERT_TRUE(SaveDeviceStateFile(file, first.tree));
  for (const bool changeSomething : {false, true}) {
    SCOPED_TRACE(changeSomething);
    Tree t;
    ASSERT_TRUE(Load(t));
    QByteArray other = Read();
    other.replace("[WASAPI:{in}.velmora_test_a.monitor]\n", "[WASAPI:{in}.velmora_test_a.monitor]\nOther run's key=7\n");
    other += "[Device of another run]\nDisplay name=Theirs\n";
    Write(other);
    if (changeSomething)
      t.wasapi->Volume = 0.5f;
    ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
    TIniFile after(file);
    EXPECT_EQ(after.ReadInteger(QString::fromStdString(t.wasapi->ID), QStringLiteral("Other run's key"), 0), 7);
    EXPECT_EQ(after.ReadString(QStringLiteral("Device of another run"), QStringLiteral("Display name"), {}), "Theirs");
    EXPECT_FLOAT_EQ(float(after.ReadFloat(QString::fromStdString(t.wasapi->ID), QStringLiteral("Volume"), 0)),
                    changeSomething ? 0.5f : first.wasapi->Volume);
    // The next round starts again from this run's own file.
    after.EraseSection(QStringLiteral("Device of another run"));
    after.DeleteKey(QString::fromStdString(t.wasapi->ID), QStringLiteral("Other run's key"));
  }
}

TEST_F(StateFile, AnEditedDisplayNameIsTheNodesTextAndTheIDStays)
{
  Tree t;
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  {
    TIniFile ini(file);
    ini.WriteString(QString::fromStdString(t.wasapi->ID), QStringLiteral("Display name"), QStringLiteral("Desk mic"));
  }
  Tree loaded;
  std::vector<std::string> texts;
  ASSERT_TRUE(LoadDeviceStateFile(file, loaded.tree, false, {}, [&](TDeviceTreeNode &node) {
    node.Text = node.Data->Name;
    texts.push_back(node.Text);
  }));
  EXPECT_EQ(loaded.wasapi->Name, "Desk mic");
  EXPECT_EQ(loaded.wasapi->ID, "WASAPI:{in}.velmora_test_a.monitor");
  EXPECT_EQ(loaded.tree.FindNode(loaded.wasapi)->Text, "Desk mic");
  EXPECT_EQ(texts.size(), loaded.devices().size());
}

TEST_F(StateFile, AnOpenDeviceIsWrittenEnabledAndOnlyMarkedToStartWhenRead)
{
  Write("[Global]\nVersion=2\n[WASAPI:{in}.velmora_test_a.monitor]\nEnabled=1\n");
  Tree t;
  ASSERT_TRUE(Load(t));
  EXPECT_TRUE(t.wasapi->Start);
  EXPECT_FALSE(t.wasapi->Initialized()) << "loading opens nothing";
  // The record-all device counts as open and is written so.
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  const TIniFile ini(file);
  EXPECT_TRUE(ini.ReadBool(QString::fromStdString(t.recordAll->ID), QStringLiteral("Enabled"), false));
  EXPECT_FALSE(ini.ReadBool(QString::fromStdString(t.wasapi->ID), QStringLiteral("Enabled"), true));
}

TEST_F(StateFile, AFileOfANewerVersionAsksAndCancelChangesNothing)
{
  Write("[Global]\nVersion=3\n[WASAPI:{in}.velmora_test_a.monitor]\nDisplay name=Future\nVolume=0.5\nNew key=1\n");
  Tree t;
  int asked = 0;
  // The question, counted, answered with `yes`.
  const auto answer = [&asked](bool yes) {
    return [&asked, yes] {
      ++asked;
      return yes;
    };
  };
  EXPECT_FALSE(Load(t, false, answer(false)));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t.wasapi->Name, "TestSinkA (loopback)");
  EXPECT_EQ(t.wasapi->Volume, 1.0f);
  EXPECT_TRUE(Load(t, false, answer(true)));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(t.wasapi->Name, "Future");
  EXPECT_EQ(t.wasapi->Volume, 0.5f);
  // Version 2 and a file without a version ask nothing.
  for (const char *text : {"[Global]\nVersion=2\n", "[Other]\nx=1\n"}) {
    Write(text);
    EXPECT_TRUE(Load(t, false, answer(false)));
  }
  EXPECT_EQ(asked, 2);
}

TEST_F(StateFile, MissingKeysReadAsTheirDefaults)
{
  Write("[Global]\nVersion=2\n[WASAPI:{in}.velmora_test_a.monitor]\nMuted=1\n");
  Tree t;
  Customise(*t.wasapi, 2);
  t.wasapi->SampleRate = 48000;
  t.wasapi->Start = true;
  std::vector<std::string> before;
  for (const StoredKey &k : Keys())
    before.push_back(k.field ? k.field(*t.wasapi) : "");
  ASSERT_TRUE(Load(t));
  EXPECT_TRUE(t.wasapi->Muted);
  // Every other key reads as its default, or keeps what the device had where it has none.
  for (size_t i = 0; i < Keys().size(); ++i) {
    const StoredKey &k = Keys()[i];
    if (k.field && k.key != std::string("Muted")) {
      EXPECT_EQ(k.field(*t.wasapi), k.whenMissing.value_or(before[i])) << k.key;
    }
  }
  EXPECT_EQ(t.wasapi->Name, "Custom name 2");
  EXPECT_EQ(t.wasapi->SampleRate, 0) << "a missing sample rate is 0";
  EXPECT_TRUE(t.wasapi->VSTDSPs.empty()) << "the records of the run are dropped";
}

TEST_F(StateFile, RouteKeysOfBothVersionsAreReadWithConnections)
{
  Tree t;
  TOutputChannel route;
  route.OutputDeviceID = "WASAPI:{out}.velmora_test_b";
  route.MixingMatrixEnabled = true;
  route.MixingMatrixFaded = false;
  route.MixingMatrix = {{1.0f, 0.0f}, {0.0f, 0.5f}, {0.25f, 0.25f}};
  t.wasapi->OutputChannels = {route};
  t.wasapi->OutputMonitorDeviceID = "monitor-out";
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree, true));
  {
    const TIniFile ini(file);
    const QString sec = QString::fromStdString(t.wasapi->ID);
    EXPECT_EQ(ini.ReadString(sec, QStringLiteral("Output device ID 0"), {}), QStringLiteral("WASAPI:{out}.velmora_test_b"));
    EXPECT_EQ(ini.ReadInteger(sec, QStringLiteral("Mixing matrix input chanels WASAPI:{out}.velmora_test_b"), -1), 2);
    EXPECT_EQ(ini.ReadInteger(sec, QStringLiteral("Mixing matrix output chanels WASAPI:{out}.velmora_test_b"), -1), 3);
    EXPECT_EQ(ini.ReadString(sec, QStringLiteral("Matrix-1-1-WASAPI:{out}.velmora_test_b"), {}), QStringLiteral("0.5"));
  }

  Tree v2;
  ASSERT_TRUE(Load(v2, true));
  ASSERT_EQ(v2.wasapi->OutputChannels.size(), 1u);
  const TOutputChannel &r = v2.wasapi->OutputChannels[0];
  EXPECT_EQ(r.OutputDeviceID, route.OutputDeviceID);
  EXPECT_EQ(r.OutputAudioDeviceStream, nullptr);
  EXPECT_TRUE(r.MixingMatrixEnabled);
  EXPECT_FALSE(r.MixingMatrixFaded);
  EXPECT_EQ(r.MixingMatrix, route.MixingMatrix);
  EXPECT_EQ(v2.wasapi->OutputMonitorDeviceID, "monitor-out");
  // Without connections nothing of it is read, and the window's files hold none of it.
  Tree plain;
  ASSERT_TRUE(Load(plain, false));
  EXPECT_TRUE(plain.wasapi->OutputChannels.empty());
  ASSERT_TRUE(SaveDeviceStateFile(dir.filePath("plain.inisf"), plain.tree));
  EXPECT_FALSE(TIniFile(dir.filePath("plain.inisf")).ValueExists(QString::fromStdString(t.wasapi->ID), "Output device ID 0"));

  // Version 1: one route, keys without number or suffix; appended only with an output ID.
  Write("[Global]\nVersion=1\n[WASAPI:{in}.velmora_test_a.monitor]\nOutput device ID=old-out\n"
        "Output monitor device ID=old-monitor\nMixing matrix enabled=1\nMixing matrix input chanels=1\n"
        "Mixing matrix output chanels=2\nMatrix-0-0=0.75\nMatrix-1-0=0.5\n[ASIO:default:in:0]\nMixing matrix enabled=1\n");
  Tree v1;
  ASSERT_TRUE(Load(v1, true));
  ASSERT_EQ(v1.wasapi->OutputChannels.size(), 1u);
  EXPECT_EQ(v1.wasapi->OutputChannels[0].OutputDeviceID, "old-out");
  EXPECT_TRUE(v1.wasapi->OutputChannels[0].MixingMatrixFaded);
  EXPECT_EQ(v1.wasapi->OutputChannels[0].MixingMatrix, (TBASSMixingMatrix{{0.75f}, {0.5f}}));
  EXPECT_EQ(v1.wasapi->OutputMonitorDeviceID, "old-monitor");
  EXPECT_TRUE(v1.asioPair->OutputChannels.empty());
  // Another version reads no route keys.
  Write("[Global]\nVersion=7\n[WASAPI:{in}.velmora_test_a.monitor]\nOutput device ID 0=x\nOutput device ID=y\n");
  Tree other;
  ASSERT_TRUE(Load(other, true, [] { return true; }));
  EXPECT_TRUE(other.wasapi->OutputChannels.empty());
}

namespace {

struct GarbageCase {
  const char *name;
  QByteArray text;
};

// The keys whose values a device cannot use read as a fresh device has them, or as their fixed
// defaults where they have them; plugin parameters stay within [0, 1].
void ExpectDefaults(const TAudioDeviceStream &d)
{
  const TInputAudioDeviceStream fresh;
  for (const StoredKey &k : Keys())
    if (k.damagedReadsAsMissing) {
      EXPECT_EQ(k.field(d), k.whenMissing.value_or(k.field(fresh))) << k.key;
    }
  EXPECT_EQ(d.EqualizerSettings.Bandwith, 2.0f);
  for (const auto &record : d.VSTDSPs)
    for (float v : record->Params)
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

QByteArray Section(const QByteArray &body) { return "[Global]\nVersion=2\n[WASAPI:{in}.velmora_test_a.monitor]\n" + body; }

class GarbageStateFile : public StateFile, public ::testing::WithParamInterface<GarbageCase> {};

} // namespace

// Damaged files load with the defaults of the table, clamp the band gains, and never crash or
// hang; the device can be written again afterwards unless the file was too large to be read whole.
TEST_P(GarbageStateFile, LoadsWithDefaults)
{
  Write(GetParam().text);
  Tree t;
  ASSERT_TRUE(Load(t, true));
  ExpectDefaults(*t.wasapi);
  for (int band = 0; band < TEqualizerSettings::BandCount; ++band) {
    const int gain = t.wasapi->EqualizerSettings.BandGain(band);
    EXPECT_TRUE(gain >= -15 && gain <= 15) << gain;
  }
  // A file too large to be read whole is never written back, so that nothing in it is lost.
  const qint64 before = QFileInfo(file).size();
  if (GetParam().text.size() > 16 * 1024 * 1024) {
    EXPECT_FALSE(SaveDeviceStateFile(file, t.tree));
    EXPECT_EQ(QFileInfo(file).size(), before);
  } else {
    EXPECT_TRUE(SaveDeviceStateFile(file, t.tree));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GarbageStateFile,
    ::testing::Values(
        GarbageCase{"binary", [] {
                      QByteArray b;
                      for (int i = 0; i < 70000; ++i)
                        b.append(static_cast<char>((i * 7919) % 256));
                      return b;
                    }()},
        GarbageCase{"binary_inside_a_section", Section(QByteArray("Volume=\0\x01\x02\xff", 8) + "\nSample rate=4\xff\xfe\n")},
        GarbageCase{"line_of_50_MB", Section("Display name=" + QByteArray(50 * 1024 * 1024, 'x') + "\nVolume=0.5\n")},
        GarbageCase{"numbers_out_of_range",
                    Section("Sample rate=-44100\nChannels=100000\nBit depth=9\nVolume=1e300\nSolo state=-3\n"
                            "EQ bandwith=50\nEQ 31=99\nEQ 1K=-2147483648\nEQ 16K=2147483647\n"
                            "VST DSP plugin 0=P\nVST DSP plugin 0 - Param count=2000000000\n"
                            "Recording sample rate=0\nRecording bit depth=-1\nRecording bit rate=-5\n"
                            "Recording encoding format=99\n")},
        GarbageCase{"nan_and_infinity",
                    Section("Volume=NAN\nEQ bandwith=INF\nVST DSP plugin 0=P\nVST DSP plugin 0 - Param count=3\n"
                            "VST DSP plugin 0 - Param 0=NAN\nVST DSP plugin 0 - Param 1=-INF\n"
                            "VST DSP plugin 0 - Param 2=1e9\nVST DSP plugin 1=End of list\n")},
        GarbageCase{"bandwidth_below_the_range", Section("EQ bandwith=0.01\n")},
        GarbageCase{"duplicate_sections_and_keys",
                    Section("Sample rate=abc\nSample rate=48000\nEQ 31=40\n") +
                        "[WASAPI:{in}.velmora_test_a.monitor]\nSample rate=96000\nVolume=2\n[Global]\nVersion=99\n"},
        GarbageCase{"plugin_keys_200000", [] {
                      QByteArray b = Section("");
                      for (int i = 0; i < 200000; ++i)
                        b += "VST DSP plugin " + QByteArray::number(i) + "=P\n";
                      return b;
                    }()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StateFile, GainsOutOfRangeAreClampedToTheSlidersEnds)
{
  Write(Section("EQ 31=99\nEQ 62=-16\nEQ 125=7\n"));
  Tree t;
  ASSERT_TRUE(Load(t));
  EXPECT_EQ(t.wasapi->EqualizerSettings.Equalizer31, 15);
  EXPECT_EQ(t.wasapi->EqualizerSettings.Equalizer62, -15);
  EXPECT_EQ(t.wasapi->EqualizerSettings.Equalizer125, 7);
}

// A process killed while it writes the file leaves either the old file or the new one, whole.
TEST_F(StateFile, AWriteCutShortLeavesAWholeFile)
{
  Tree t;
  Customise(*t.wasapi, 3);
  for (auto &record : t.wasapi->VSTDSPs)
    record->Params.assign(5000, 0.5f); // a file of some size, so that a write takes a while
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  const QByteArray before = Read();
  for (int round = 0; round < 8; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        t.wasapi->Volume = static_cast<float>(i % 100) / 100.0f;
        SaveDeviceStateFile(file, t.tree);
      }
    }
    usleep(static_cast<useconds_t>(20000 + round * 7000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const QByteArray now = Read();
    // Only the volume differs between the versions; the tail is the same.
    ASSERT_TRUE(now.endsWith(before.right(200))) << "round " << round << ": the file ends early";
    Tree loaded;
    ASSERT_TRUE(Load(loaded));
    ASSERT_EQ(loaded.wasapi->VSTDSPs.size(), 3u);
    EXPECT_EQ(loaded.wasapi->VSTDSPs[2]->Params.size(), 5000u);
  }
  // What the killed runs left is cleared by the next save: no temporary files stay behind.
  ASSERT_TRUE(SaveDeviceStateFile(file, t.tree));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Last state.inisf")});
}
