// Aims: the device state file: the keys every device stream writes and reads back in its
// section, the route keys of an input (both file versions), and the whole file over the input
// tree. A value that is missing, does not parse or lies outside what the program can use reads
// as the key's default, so a damaged file never leaves a device in a state it cannot have.
#include "velmora/engine/DeviceStateFile.h"

#include "velmora/app/IniFile.h"
#include "velmora/engine/DeviceTree.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/engine/VSTDSPPlugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

namespace {

// Stores the devices of the input tree in an INI file and restores them, one section per device,
// named by its ID. SaveDeviceStateFile and LoadDeviceStateFile walk the tree and hand over each
// device; an input handles its route keys first and then calls the base class for the keys that
// all streams share. The version in the Global section decides how route keys are laid out on
// loading. Loading only fills fields: plugins return as records of name, flag and parameters,
// routes as records of an ID and a matrix, and whether a device was open ends up in Start.
const QString EndOfList = QStringLiteral("End of list");
const QString GlobalSection = QStringLiteral("Global");
const QString VersionKey = QStringLiteral("Version");

// Guards against a damaged file asking for absurd amounts of memory.
constexpr int MaxPlugins = 1024;
// Not a cap but a limit of belief: a stored count of 70000 fails the range check and reads as 0
// parameters, not as 65536.
constexpr int MaxPluginParams = 65536;
// Applies to rows and columns separately, so one route's matrix has at most 64 x 64 = 4096 cells.
constexpr int MaxMatrixSize = 64;
constexpr int MaxRoutes = 1024;

// Band keys in the order of TEqualizerSettings' fields.
const char *const EqKeys[TEqualizerSettings::BandCount] = {"EQ 31", "EQ 62", "EQ 125", "EQ 250", "EQ 500", "EQ 1K",
                                                           "EQ 2K", "EQ 4K", "EQ 7K",  "EQ 11K", "EQ 16K"};

// fromStdString decodes UTF-8, so names and IDs with other than ASCII letters pass through here,
// while Key is for the plain literals of the band table.
QString Q(const std::string &s) { return QString::fromStdString(s); }
QString Key(const char *k) { return QString::fromLatin1(k); }

// An integer key whose value must lie in [lo, hi]; anything else reads as def.
int ReadIntIn(const TIniFile &ini, const QString &sec, const QString &key, int def, int lo, int hi)
{
  // Out of range means replaced, not clamped: 70 channels against a limit of 64 gives def. def
  // itself is returned untested, so the caller must pass a usable one.
  const int v = ini.ReadInteger(sec, key, def);
  return v >= lo && v <= hi ? v : def;
}

// A float key that must be finite and lie in [lo, hi]; anything else reads as def.
double ReadFloatIn(const TIniFile &ini, const QString &sec, const QString &key, double def, double lo, double hi)
{
  // As with integers, a value outside the range is dropped: a stored volume of 1.6 leaves the
  // stream's present volume and does not become 1.5.
  const double v = ini.ReadFloat(sec, key, def);
  return std::isfinite(v) && v >= lo && v <= hi ? v : def;
}

QString PluginKey(int n) { return QStringLiteral("VST DSP plugin ") + QString::number(n); }

// The parameter keys of one plugin record, made in one buffer: a state file holds a key for
// every parameter of every plugin, and the buffer is reused from one to the next.
class TParamKeys {
public:
  // Builds the fixed part once, for example "VST DSP plugin 0 - Param ", and reserves 20 more
  // characters, enough for the digits of the largest 64-bit index.
  explicit TParamKeys(const QString &pluginKey)
  {
    const QLatin1StringView infix(" - Param ");
    FKey.reserve(pluginKey.size() + infix.size() + 20);
    FKey.append(pluginKey).append(infix);
    FPrefix = FKey.size();
  }
  // The result refers to the shared buffer, so the next call overwrites it; a caller that needs
  // two keys at once must copy the first.
  const QString &operator()(size_t j)
  {
    // A 64-bit index has at most 20 digits, so to_chars cannot run out of room and its error code
    // needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, j).ptr;
    FKey.truncate(FPrefix);
    FKey.append(QLatin1StringView(digits, end - digits));
    return FKey;
  }

private:
  QString FKey;
  // Length of the fixed part; truncating to it removes the previous number, so that 13 replaces 12
  // instead of following it.
  qsizetype FPrefix = 0;
};

} // namespace

void TAudioDeviceStream::SaveState(TIniFile &Ini)
{
  const QString sec = Q(ID);
  Ini.WriteString(sec, QStringLiteral("Display name"), Q(Name));
  // Records whether the stream is open at this moment. LoadState reads the key into Start, which
  // is a wish to open and opens nothing by itself.
  Ini.WriteBool(sec, QStringLiteral("Enabled"), Initialized());
  Ini.WriteInteger(sec, QStringLiteral("Sample rate"), SampleRate);
  Ini.WriteInteger(sec, QStringLiteral("Channels"), Channels);
  Ini.WriteInteger(sec, QStringLiteral("Bit depth"), static_cast<int>(BitDepth));
  Ini.WriteFloat(sec, QStringLiteral("Volume"), static_cast<double>(Volume));
  Ini.WriteBool(sec, QStringLiteral("Muted"), Muted);
  Ini.WriteInteger(sec, QStringLiteral("Solo state"), static_cast<int>(SoloState));
  Ini.WriteBool(sec, QStringLiteral("EQ enabled"), EqualizerSettings.Enabled);
  Ini.WriteFloat(sec, QStringLiteral("EQ bandwith"), static_cast<double>(EqualizerSettings.Bandwith));
  for (int b = 0; b < TEqualizerSettings::BandCount; ++b)
    Ini.WriteInteger(sec, Key(EqKeys[b]), EqualizerSettings.BandGain(b));

  // Records are numbered from 0 without gaps, since the reader stops at the first number that has
  // no name.
  int n = 0;
  for (const auto &record : VSTDSPs) {
    // A running plugin gives its current values; a parameter memory keeps those it has.
    if (record->Handle != 0)
      record->GetParams();
    const QString key = PluginKey(n);
    Ini.WriteString(sec, key, Q(record->Name));
    // Written from the handle, not from the Activate field: a record without a running plugin is
    // stored as false.
    Ini.WriteBool(sec, key + QStringLiteral(" - Activate"), record->Handle != 0);
    Ini.WriteInteger(sec, key + QStringLiteral(" - Param count"), static_cast<int>(record->Params.size()));
    TParamKeys paramKey(key);
    for (size_t j = 0; j < record->Params.size(); ++j)
      Ini.WriteFloat(sec, paramKey(j), static_cast<double>(record->Params[j]));
    ++n;
  }
  // The marker takes the number after the last record. With no plugins, "VST DSP plugin 0" holds
  // it, and any higher-numbered keys still in the section are not read.
  Ini.WriteString(sec, PluginKey(n), EndOfList);

  Ini.WriteString(sec, QStringLiteral("Recording file name"), Q(DeviceRecording.FileName));
  Ini.WriteInteger(sec, QStringLiteral("Recording sample rate"), DeviceRecording.SampleRate);
  Ini.WriteInteger(sec, QStringLiteral("Recording channels"), DeviceRecording.Channels);
  Ini.WriteInteger(sec, QStringLiteral("Recording bit depth"), static_cast<int>(DeviceRecording.BitDepth));
  Ini.WriteInteger(sec, QStringLiteral("Recording bit rate"), DeviceRecording.BitRate);
  Ini.WriteInteger(sec, QStringLiteral("Recording encoding format"), static_cast<int>(DeviceRecording.EncodingPresetType));
}

void TAudioDeviceStream::LoadState(TIniFile &Ini)
{
  const QString sec = Q(ID);
  // 1. The plugin records of this run go; the file's come back as parameter memories.
  FreeVSTDSPs();

  // 2. Device keys and the equalizer.
  const QString name = Ini.ReadString(sec, QStringLiteral("Display name"), Q(Name));
  if (!name.trimmed().isEmpty()) // a node without text could not be found in the tree
    Name = name.toStdString();
  // Enabled, Sample rate and Muted fall back to fixed values, while the other device and equalizer
  // keys fall back to what the stream already holds. A partial section therefore changes only part
  // of the stream.
  Start = Ini.ReadBool(sec, QStringLiteral("Enabled"), false);
  SampleRate = ReadIntIn(Ini, sec, QStringLiteral("Sample rate"), 0, 0, 1'000'000);
  Channels = ReadIntIn(Ini, sec, QStringLiteral("Channels"), Channels, 1, 64);
  // The range check comes before the cast, so that the enum cannot take a number beyond its first
  // and last accepted values.
  BitDepth = static_cast<TAudioBitDepth>(ReadIntIn(Ini, sec, QStringLiteral("Bit depth"), BitDepth, abd16bit, abd32bitfloat));
  Volume = static_cast<float>(ReadFloatIn(Ini, sec, QStringLiteral("Volume"), Volume, 0.0, 1.5));
  Muted = Ini.ReadBool(sec, QStringLiteral("Muted"), false);
  SoloState = static_cast<TAudioDeviceSoloState>(ReadIntIn(Ini, sec, QStringLiteral("Solo state"), SoloState, adssNone, adssSoloing));
  EqualizerSettings.Enabled = Ini.ReadBool(sec, QStringLiteral("EQ enabled"), EqualizerSettings.Enabled);
  // The bounds are widened by 1e-6 so that a value stored at 0.1 or 9.9 is still accepted when
  // rounding puts it slightly outside.
  EqualizerSettings.Bandwith = static_cast<float>(
      ReadFloatIn(Ini, sec, QStringLiteral("EQ bandwith"), EqualizerSettings.Bandwith, 0.1 - 1e-6, 9.9 + 1e-6));
  for (int b = 0; b < TEqualizerSettings::BandCount; ++b) {
    // Gains are the exception to the replace rule: they are clamped, so a stored 20 becomes 15.
    // The reference writes straight into the band's field, and a missing key leaves it as it was.
    int32_t &gain = EqualizerSettings.BandGainField(b);
    gain = std::clamp(Ini.ReadInteger(sec, Key(EqKeys[b]), gain), -15, 15);
  }

  // 3. Plugin records, up to "End of list".
  for (int n = 0; n < MaxPlugins; ++n) {
    const QString key = PluginKey(n);
    // The marker is also the default, so a missing key ends the list just as a written marker
    // does.
    const QString pluginName = Ini.ReadString(sec, key, EndOfList);
    if (pluginName == EndOfList)
      break;
    auto record = std::make_unique<TVSTDSPPluginAssigned>();
    record->Name = pluginName.toStdString();
    record->Activate = Ini.ReadBool(sec, key + QStringLiteral(" - Activate"), false);
    // An unusable count gives a record with no parameters; the plugin itself stays in the list.
    const int count = ReadIntIn(Ini, sec, key + QStringLiteral(" - Param count"), 0, 0, MaxPluginParams);
    record->Params.assign(static_cast<size_t>(count), 0.0f);
    TParamKeys paramKey(key);
    // The vector already has its full size, and a value that is missing or outside 0 to 1 reads as
    // 0, so the later parameters keep their index.
    for (int j = 0; j < count; ++j)
      record->Params[static_cast<size_t>(j)] =
          static_cast<float>(ReadFloatIn(Ini, sec, paramKey(static_cast<size_t>(j)), 0.0, 0.0, 1.0));
    VSTDSPs.push_back(std::move(record));
  }

  // 4. Recording settings.
  DeviceRecording.FileName =
      Ini.ReadString(sec, QStringLiteral("Recording file name"), Q(DeviceRecording.FileName)).toStdString();
  DeviceRecording.SampleRate = ReadIntIn(Ini, sec, QStringLiteral("Recording sample rate"), 44100, 1000, 1'000'000);
  // Negative counts down to -4 are accepted here, so code that uses this field must not take it
  // for a plain number of channels.
  DeviceRecording.Channels = ReadIntIn(Ini, sec, QStringLiteral("Recording channels"), 2, -4, 64);
  // Zero lies inside the accepted range and has to be replaced separately.
  if (DeviceRecording.Channels == 0)
    DeviceRecording.Channels = 2;
  DeviceRecording.BitDepth =
      static_cast<TAudioBitDepth>(ReadIntIn(Ini, sec, QStringLiteral("Recording bit depth"), abd32bitfloat, abd16bit, abd32bitfloat));
  DeviceRecording.BitRate = ReadIntIn(Ini, sec, QStringLiteral("Recording bit rate"), 320, 1, 10'000);
  DeviceRecording.EncodingPresetType = static_cast<TEncodingPresetType>(
      ReadIntIn(Ini, sec, QStringLiteral("Recording encoding format"), eptWAV, eptUnknown, eptAAC));
}

void TInputAudioDeviceStream::SaveState(TIniFile &Ini, bool SaveConnections)
{
  const QString sec = Q(ID);
  if (SaveConnections) {
    for (size_t i = 0; i < OutputChannels.size(); ++i) {
      const TOutputChannel &route = OutputChannels[i];
      // Only the ID key carries the route's index; the matrix keys carry the output's ID, so they
      // stay tied to the device when the order of routes changes.
      const QString d = Q(route.OutputDeviceID);
      Ini.WriteString(sec, QStringLiteral("Output device ID %1").arg(i), d);
      Ini.WriteBool(sec, QStringLiteral("Mixing matrix enabled ") + d, route.MixingMatrixEnabled);
      Ini.WriteBool(sec, QStringLiteral("Mixing matrix faded ") + d, route.MixingMatrixFaded);
      const QString inKey = QStringLiteral("Mixing matrix input chanels ") + d;
      const QString outKey = QStringLiteral("Mixing matrix output chanels ") + d;
      // Both counts start at 0, so a route without a matrix reads back as empty even if the
      // section held larger counts before.
      Ini.WriteInteger(sec, inKey, 0);
      Ini.WriteInteger(sec, outKey, 0);
      if (!route.MixingMatrix.empty()) {
        // Columns are input channels and rows are output channels: a stereo input on a six-channel
        // output has 2 columns and 6 rows. The first row speaks for all, so the rows must be
        // equally long.
        Ini.WriteInteger(sec, inKey, static_cast<int>(route.MixingMatrix.front().size()));
        Ini.WriteInteger(sec, outKey, static_cast<int>(route.MixingMatrix.size()));
      }
      // The cell from input 0 to output 1 gets the key "Matrix-1-0-" and the ID. The ID is
      // appended after arg has run, so a percent sign in it cannot be taken for a placeholder.
      for (size_t r = 0; r < route.MixingMatrix.size(); ++r)
        for (size_t c = 0; c < route.MixingMatrix[r].size(); ++c)
          Ini.WriteFloat(sec, QStringLiteral("Matrix-%1-%2-").arg(r).arg(c) + d, static_cast<double>(route.MixingMatrix[r][c]));
    }
  }
  Ini.WriteString(sec, QStringLiteral("Output monitor device ID"), Q(OutputMonitorDeviceID));
  TAudioDeviceStream::SaveState(Ini);
}

void TInputAudioDeviceStream::LoadState(TIniFile &Ini, bool LoadConnections)
{
  if (LoadConnections) {
    const QString sec = Q(ID);
    // The matrix of a route: `suffix` is " " + D in version 2 and empty in version 1.
    auto readRoute = [&](const std::string &deviceID, const QString &suffix) {
      // Only the ID is filled in, not the stream pointer; lookups by output still find the record
      // because they compare IDs too.
      TOutputChannel route;
      route.OutputDeviceID = deviceID;
      route.MixingMatrixEnabled = Ini.ReadBool(sec, QStringLiteral("Mixing matrix enabled") + suffix, false);
      route.MixingMatrixFaded = Ini.ReadBool(sec, QStringLiteral("Mixing matrix faded") + suffix, true);
      const int rows = ReadIntIn(Ini, sec, QStringLiteral("Mixing matrix output chanels") + suffix, 0, 0, MaxMatrixSize);
      const int cols = ReadIntIn(Ini, sec, QStringLiteral("Mixing matrix input chanels") + suffix, 0, 0, MaxMatrixSize);
      // Cell keys join the ID with a hyphen instead of a space: the suffix " D" becomes "-D",
      // giving "Matrix-0-1-D", while version 1 uses plain "Matrix-0-1".
      const QString cellSuffix = suffix.isEmpty() ? QString() : QStringLiteral("-") + suffix.mid(1);
      route.MixingMatrix.assign(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(cols), 0.0f));
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
          route.MixingMatrix[static_cast<size_t>(r)][static_cast<size_t>(c)] = static_cast<float>(
              ReadFloatIn(Ini, sec, QStringLiteral("Matrix-%1-%2").arg(r).arg(c) + cellSuffix, 0.0, -1e6, 1e6));
      // Records are appended, so whatever OutputChannels already holds stays in front of them.
      OutputChannels.push_back(std::move(route));
    };
    // With any version other than 1 or 2, a missing one included, no routes are read, but the base
    // class still loads the device keys below.
    const int version = Ini.ReadInteger(GlobalSection, VersionKey, 0);
    if (version == 2) {
      for (int i = 0; i < MaxRoutes; ++i) {
        const QString d = Ini.ReadString(sec, QStringLiteral("Output device ID %1").arg(i), QString());
        // The first missing or empty ID ends the list; routes after a gap are not read.
        if (d.isEmpty())
          break;
        readRoute(d.toStdString(), QStringLiteral(" ") + d);
      }
      OutputMonitorDeviceID = Ini.ReadString(sec, QStringLiteral("Output monitor device ID"), Q(OutputMonitorDeviceID)).toStdString();
    } else if (version == 1) {
      // Version 1 knows a single route, so neither its ID key nor its matrix keys need an index or
      // a device ID.
      const QString d = Ini.ReadString(sec, QStringLiteral("Output device ID"), QString());
      OutputMonitorDeviceID = Ini.ReadString(sec, QStringLiteral("Output monitor device ID"), Q(OutputMonitorDeviceID)).toStdString();
      if (!d.isEmpty())
        readRoute(d.toStdString(), QString());
    }
  }
  TAudioDeviceStream::LoadState(Ini);
}

namespace {

void ForEachDevice(const TDeviceTree &tree, const std::function<void(TDeviceTreeNode &, TAudioDeviceStream &)> &visit)
{
  tree.ForEach([&](TDeviceTreeNode &node) {
    // Nodes without a device, such as mere headings, are passed over, so visitors may use the
    // device without a check.
    if (node.Data)
      visit(node, *node.Data);
  });
}

} // namespace

bool SaveDeviceStateFile(const QString &fileName, const TDeviceTree &inputTree, bool SaveConnections, QString *error)
{
  TIniFile ini(fileName);
  ini.WriteInteger(GlobalSection, VersionKey, StateFileVersion);
  ForEachDevice(inputTree, [&](TDeviceTreeNode &, TAudioDeviceStream &device) {
    // The input's form takes an extra argument, so it must be chosen by its type; the base call
    // could not pass SaveConnections on.
    if (auto *input = dynamic_cast<TInputAudioDeviceStream *>(&device))
      input->SaveState(ini, SaveConnections);
    else
      device.SaveState(ini);
  });
  const bool ok = ini.UpdateFile();
  // The error text is optional, and success clears it, so a caller's old message does not linger.
  if (error)
    *error = ok ? QString() : ini.ErrorString();
  return ok;
}

bool LoadDeviceStateFile(const QString &fileName, const TDeviceTree &inputTree, bool LoadConnections,
                         const std::function<bool()> &askFutureVersion,
                         const std::function<void(TDeviceTreeNode &)> &afterDevice)
{
  TIniFile ini(fileName);
  // A missing version reads as -1, which is never newer than ours, so such a file loads without a
  // question.
  const int version = ini.ReadInteger(GlobalSection, VersionKey, -1);
  // Asked before any device is touched, so a refusal leaves all of them as they were. Without a
  // callback a newer file is loaded unasked.
  if (version > StateFileVersion && askFutureVersion && !askFutureVersion())
    return false;
  ForEachDevice(inputTree, [&](TDeviceTreeNode &node, TAudioDeviceStream &device) {
    if (auto *input = dynamic_cast<TInputAudioDeviceStream *>(&device))
      input->LoadState(ini, LoadConnections);
    else
      device.LoadState(ini);
    // Runs right after its own device is loaded, when devices later in the walk still have their
    // old state.
    if (afterDevice)
      afterDevice(node);
  });
  // False is kept for the refused version alone; damaged or missing keys still count as loaded.
  return true;
}

} // namespace velmora
