// Aims: which devices are edited, how they are shown, the routing actions of the window, the
// tree images and the window events that the meters and peak DSPs follow.
#include "velmora/panels/DevicePanels.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLocale>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>
#include <QWindowStateChangeEvent>

#include <cmath>

#include <audiolib/asio.h>

#include "velmora/dsp/level_text.h"
#include "velmora/engine/DeviceDiscovery.h"
#include "velmora/panels/MessageBoxes.h"

namespace velmora::panels {

namespace {

// Sets a guard flag for the lifetime of the object and resets it also when the update raises.
class TGuard {
public:
  // The flag goes back to false rather than to its earlier value, so two guards on the same flag
  // must not be nested: the inner one would lower it while the outer one still runs.
  explicit TGuard(bool &flag) : FFlag(flag) { FFlag = true; }
  ~TGuard() { FFlag = false; }
  TGuard(const TGuard &) = delete;
  TGuard &operator=(const TGuard &) = delete;

private:
  bool &FFlag;
};

// Runs the action when leaving the scope, also on an exception.
template <class F> class TFinally {
public:
  // Declare the object before the code it must follow; the action then also runs on an early
  // return. It runs inside a destructor, so it must not let an exception out, which would end the
  // program.
  explicit TFinally(F f) : FAction(std::move(f)) {}
  ~TFinally() { FAction(); }
  TFinally(const TFinally &) = delete;
  TFinally &operator=(const TFinally &) = delete;

private:
  F FAction;
};

// Gives the list position of a rate, or -1 for a rate that is not in RoutingSampleRates;
// SetSampleRateList then leaves its list as it is.
int SampleRatePosition(int32_t rate) {
  for (std::size_t i = 0; i < RoutingSampleRates.size(); ++i)
    if (RoutingSampleRates[i] == rate)
      return static_cast<int>(i);
  return -1;
}

// Tells DisableGroupControls which widgets to enter. Plain QWidget and QFrame are matched by their
// exact class, because QLabel and other controls derive from them and a cast would take those for
// containers too.
bool IsContainer(QWidget *w, const QWidget *treeA, const QWidget *treeB) {
  if (qobject_cast<QGroupBox *>(w) || w->metaObject() == &QWidget::staticMetaObject ||
      w->metaObject() == &QFrame::staticMetaObject)
    return true;
  // A widget that holds one of the trees is entered rather than switched, so that the tree keeps
  // working (a disabled parent would disable it too).
  return (treeA && w->isAncestorOf(treeA)) || (treeB && w->isAncestorOf(treeB));
}

} // namespace

// The reference members are bound here for good, either to the window's variables or to the FOwn
// fields, so code in the window and code here see the same value. Variables passed in fields must
// therefore outlive this object.
TDevicePanels::TDevicePanels(TInputDevicePanel *inputPanel, TOutputDevicePanel *outputPanel,
                             const TDevicePanelsGroups &groups, QWidget *window, const TDevicePanelsFields &fields,
                             bool followWindowEvents, QObject *parent)
    : QObject(parent),
      EditInputAudioDeviceStream(fields.EditInputAudioDeviceStream ? *fields.EditInputAudioDeviceStream : FOwnEditInput),
      EditOutputAudioDeviceStream(fields.EditOutputAudioDeviceStream ? *fields.EditOutputAudioDeviceStream
                                                                     : FOwnEditOutput),
      NoCheckBoxInputDeviceEnableUpdate(fields.NoCheckBoxInputDeviceEnableUpdate ? *fields.NoCheckBoxInputDeviceEnableUpdate
                                                                                 : FOwnNoCheckBoxUpdate),
      NOEqualizerEnableCheckBoxUpdate(fields.NOEqualizerEnableCheckBoxUpdate ? *fields.NOEqualizerEnableCheckBoxUpdate
                                                                             : FOwnNoEqualizerUpdate),
      NoVSTDSPPluginItemAssign(fields.NoVSTDSPPluginItemAssign ? *fields.NoVSTDSPPluginItemAssign : FOwnNoPluginAssign),
      PeakInputHDSP(fields.PeakInputHDSP ? *fields.PeakInputHDSP : FOwnPeakInputHDSP),
      PeakOutputHDSP(fields.PeakOutputHDSP ? *fields.PeakOutputHDSP : FOwnPeakOutputHDSP), FInput(inputPanel),
      FOutput(outputPanel), FGroups(groups), FWindow(window), FFollowWindowEvents(followWindowEvents) {
  InputGR32VU = std::make_unique<visual::TGR32VU>(FInput->Image321);
  OutputGR32VU = std::make_unique<visual::TGR32VU>(FOutput->Image322);

  PopupMenuInputDevices = new QMenu(FInput->TreeViewInputDevices);
  ASIOControlPanel1 = PopupMenuInputDevices->addAction(QStringLiteral("ASIO Control Panel..."));
  PopupMenuOutputDevices = new QMenu(FOutput->TreeViewOutputDevices);
  MenuItem1 = PopupMenuOutputDevices->addAction(QStringLiteral("ASIO Control Panel..."));

  // The interval of 20 ms gives 1000 / 20 = 50 ticks a second. The timer is set up here but not
  // started; FormShow does that when this object follows the window. The precise type matters
  // because Qt's default coarse timer may shift its timeouts by some percent.
  TimerUI.setInterval(20);
  TimerUI.setTimerType(Qt::PreciseTimer);
  connect(&TimerUI, &QTimer::timeout, this, &TDevicePanels::TimerUITimer);
  TimerLostDevices.setInterval(500);
  connect(&TimerLostDevices, &QTimer::timeout, this, &TDevicePanels::CheckLostDevices);
  // The connection is queued, so the box opens from the event loop after CheckLostDevices or
  // RefreshDevices has returned. A direct call would hold that method inside the box's own event
  // loop, where timers and further refreshes go on running.
  connect(this, &TDevicePanels::DevicesLost, this,
          [this](const QString &message) { ShowMessageBox(FWindow, TMessageKind::Warning, message); },
          Qt::QueuedConnection);
  // This timer is independent of TimerUI: minimising or hiding the window does not stop it, so a
  // dead device is still switched off then.
  TimerLostDevices.start();

  ConnectControls();
  if (FWindow && FFollowWindowEvents)
    FWindow->installEventFilter(this);
}

// FMinimised covers a window that reports its state by calling ApplicationMinimize, and
// isMinimized covers the window's own state. Either one keeps the peak DSPs from being put back
// while devices are updated.
bool TDevicePanels::Minimised() const { return FMinimised || (FWindow && FWindow->isMinimized()); }

TDevicePanels::~TDevicePanels() {
  // The window may be half destroyed here (this object can be one of its children): only what
  // this object owns is touched. The window clears the trees (ClearTrees) before it goes.
  if (FWindow && FFollowWindowEvents)
    FWindow->removeEventFilter(this);
  // FWindow is a QPointer and turns null when the window goes, hence the test above. The timer and
  // the tree handlers are silenced before the members they use are destroyed.
  TimerUI.stop();
  FTreeHandlersAttached = false;
}

void TDevicePanels::SetImageList(const QList<QIcon> &images) {
  FInput->TreeViewInputDevices->SetImages(images);
  FOutput->TreeViewOutputDevices->SetImages(images);
}

// The pointers are kept, not the values: a setting changed later by its owner counts from the next
// tick, and the variables must outlive their use here. A null pointer goes back to the flag inside
// this object. No DSP is added or removed by this call.
void TDevicePanels::SetPeakSettings(bool *showPeakInput, bool *showPeakOutput) {
  FShowPeakInput = showPeakInput ? showPeakInput : &FOwnShowPeakInput;
  FShowPeakOutput = showPeakOutput ? showPeakOutput : &FOwnShowPeakOutput;
}

// Called once by the constructor, after the menus and timers exist. The tree handlers stay
// connected for the object's life; FTreeHandlersAttached is tested at each signal, so switching
// them off needs no disconnecting.
void TDevicePanels::ConnectControls() {
  TDeviceTreeView *inputTree = FInput->TreeViewInputDevices;
  TDeviceTreeView *outputTree = FOutput->TreeViewOutputDevices;
  connect(inputTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
    if (FTreeHandlersAttached)
      TreeViewInputDevicesChange(TDeviceTreeView::NodeOf(current));
  });
  // A click on another node raises both signals, first the change and then the click, so its
  // handler runs twice. A click on the node already selected raises just this one, which lets the
  // user apply that node again.
  connect(inputTree, &TDeviceTreeView::nodeClicked, this, [this](TDeviceTreeNode *) {
    if (FTreeHandlersAttached)
      TreeViewInputDevicesClick();
  });
  connect(outputTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
    if (FTreeHandlersAttached)
      TreeViewOutputDevicesChange(TDeviceTreeView::NodeOf(current));
  });
  connect(outputTree, &TDeviceTreeView::nodeClicked, this, [this](TDeviceTreeNode *) {
    if (FTreeHandlersAttached)
      TreeViewOutputDevicesClick();
  });
  // The position arrives in the coordinates of the viewport, not of the tree widget, so it is the
  // viewport that maps it to the screen.
  connect(inputTree, &QWidget::customContextMenuRequested, this,
          [this, inputTree](const QPoint &pos) { PopupMenuInputDevices->popup(inputTree->viewport()->mapToGlobal(pos)); });
  connect(outputTree, &QWidget::customContextMenuRequested, this, [this, outputTree](const QPoint &pos) {
    PopupMenuOutputDevices->popup(outputTree->viewport()->mapToGlobal(pos));
  });
  connect(ASIOControlPanel1, &QAction::triggered, this, &TDevicePanels::ASIOControlPanel1Click);
  connect(MenuItem1, &QAction::triggered, this, &TDevicePanels::MenuItem1Click);

  // activated: the user's choice only; setting the lists from code raises nothing.
  connect(FInput->ComboBoxInputDeviceSampleRate, &QComboBox::activated, this,
          &TDevicePanels::ComboBoxInputDeviceSampleRateChange);
  // Both lists share one handler, because it reads the rate and the channel count together before
  // the input is opened again.
  connect(FInput->ComboBoxInputDeviceChannels, &QComboBox::activated, this,
          &TDevicePanels::ComboBoxInputDeviceSampleRateChange);
  connect(FOutput->ComboBoxOutputDeviceSampleRate, &QComboBox::activated, this,
          &TDevicePanels::ComboBoxOutputDeviceSampleRateChange);
  // Qt raises clicked for a user's action but not for setChecked, so SetEnableSwitch does not come
  // back through this connection.
  connect(FInput->scCheckBoxInputDeviceEnable, &QAbstractButton::clicked, this,
          &TDevicePanels::scCheckBoxInputDeviceEnableClick);

  connect(FInput->ButtonInputDeviceMute, &QPushButton::clicked, this, &TDevicePanels::ButtonInputDeviceMuteClick);
  connect(FOutput->ButtonOutputDeviceMute, &QPushButton::clicked, this, &TDevicePanels::ButtonOutputDeviceMuteClick);
  // Unlike activated and clicked, valueChanged is also raised when code moves the slider. Showing
  // a device whose volume gives another slider position therefore runs the volume handler, so the
  // edited device must be set before its panel is updated.
  connect(FInput->scGPSliderInputVolume, &QAbstractSlider::valueChanged, this, &TDevicePanels::InputVolumeChange);
  connect(FOutput->scGPSliderOutputVolume, &QAbstractSlider::valueChanged, this, &TDevicePanels::OutputVolumeChange);
  connect(FInput, &TInputDevicePanel::sliderKey, FInput->scGPSliderInputVolume,
          [this](int key, Qt::KeyboardModifiers m) { FInput->scGPSliderInputVolume->handleShortcutKey(key, m); });
  connect(FOutput, &TOutputDevicePanel::sliderKey, FOutput->scGPSliderOutputVolume,
          [this](int key, Qt::KeyboardModifiers m) { FOutput->scGPSliderOutputVolume->handleShortcutKey(key, m); });

  connect(FInput->LabelInputPeak, &TPeakLabel::mouseDown, this, &TDevicePanels::LabelInputPeakMouseDown);
  connect(FInput->Label25, &TPeakLabel::mouseDown, this, &TDevicePanels::LabelInputPeakMouseDown);
  connect(FOutput->LabelOutputPeak, &TPeakLabel::mouseDown, this, &TDevicePanels::LabelOutputPeakMouseDown);
  connect(FOutput->Label27, &TPeakLabel::mouseDown, this, &TDevicePanels::LabelOutputPeakMouseDown);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

void TDevicePanels::ListDevices(const TDiscoveryOptions &options) {
  TDiscoveryWarnings warnings;
  // Kept for RefreshDevices, which must search with the same options as this first listing.
  FDiscoveryOptions = options;
  // Listening starts before the lists are read, so that a device that comes in between is seen.
  // A burst of notifications makes one refresh on this thread.
  FHotPlug = std::make_unique<TDeviceHotPlug>([this] {
    // The first notification finds the flag false, raises it and queues a call; later ones find it
    // true and add nothing. Ten notifications before the event loop gets its turn thus make one
    // refresh. The flag is atomic because notifications may come from another thread.
    if (!FRefreshQueued.exchange(true))
      QMetaObject::invokeMethod(
          this,
          [this] {
            // The flag is lowered before the refresh, not after it. A device that comes while the
            // lists are being read then queues another refresh instead of being missed.
            FRefreshQueued = false;
            RefreshDevices();
          },
          Qt::QueuedConnection);
  });
  ListInputDevices(Trees, options, warnings);
  ListOutputDevices(Trees, options, warnings);
  MirrorTrees();
  // The warnings wait until both views are built, because each box runs an event loop in which a
  // queued refresh or a user's click can already work on the trees.
  for (const std::string &message : warnings.Messages)
    ShowMessageBox(FWindow, TMessageKind::Warning, QString::fromStdString(message));
}

// Discards the items of both views and builds new ones from the engine nodes, then scrolls to the
// top. An empty tree has no first item to scroll to, hence the count tests.
void TDevicePanels::MirrorTrees() {
  FInput->TreeViewInputDevices->Mirror(Trees.InputTree);
  FOutput->TreeViewOutputDevices->Mirror(Trees.OutputTree);
  if (FInput->TreeViewInputDevices->topLevelItemCount() > 0)
    FInput->TreeViewInputDevices->scrollToItem(FInput->TreeViewInputDevices->topLevelItem(0));
  if (FOutput->TreeViewOutputDevices->topLevelItemCount() > 0)
    FOutput->TreeViewOutputDevices->scrollToItem(FOutput->TreeViewOutputDevices->topLevelItem(0));
}

void TDevicePanels::RefreshDevices() {
  // A refresh queued earlier can arrive while the trees are being cleared or after they are empty;
  // there is nothing to compare with then.
  if (FClearingTrees || (Trees.InputTree.Items.empty() && Trees.OutputTree.Items.empty()))
    return;
  const TDeviceTreeChanges changes = RefreshDeviceTrees(Trees, FDiscoveryOptions);
  if (!changes.Any())
    return;
  // The streams listed as removed are still used here, as their nodes stay in the trees. They are
  // switched off before the views are rebuilt, so the routes and the edited output have settled by
  // then.
  std::vector<TLostDevice> removed;
  for (TAudioDeviceStream *device : changes.Removed)
    removed.push_back({device, "the device was removed"});
  const QStringList messages = SwitchOffGoneDevices(removed);
  // The views are rebuilt with the user's expanded nodes and selections kept.
  for (TDeviceTreeView *view : {static_cast<TDeviceTreeView *>(FInput->TreeViewInputDevices),
                                static_cast<TDeviceTreeView *>(FOutput->TreeViewOutputDevices)}) {
    // Mirror takes the expanded state from the nodes, while the user's opening and closing of
    // branches is known to the items. It must be copied back before Mirror throws the items away.
    for (QTreeWidgetItemIterator it(view); *it; ++it)
      if (TDeviceTreeNode *node = TDeviceTreeView::NodeOf(*it))
        node->Expanded = (*it)->isExpanded();
    // The engine node is remembered rather than the item, since the item does not survive Mirror.
    TDeviceTreeNode *selected = view->SelectedNode();
    view->Mirror(view == FInput->TreeViewInputDevices ? Trees.InputTree : Trees.OutputTree);
    // Selecting the node again would raise the change signal and run the device handlers, which
    // could open or reroute devices although the user picked nothing. The blocker keeps the view
    // silent until the end of this pass.
    const QSignalBlocker blocker(view);
    view->SelectNode(selected);
  }
  UpdateAllInputDeviceIcons();
  UpdateAllOutputDeviceIcons();
  // The refresh may have switched the edited input off, or back on another route, while its node
  // stayed selected, so the switch is set again. The dtRecordAll input counts as on without a
  // route.
  if (EditInputAudioDeviceStream)
    SetEnableSwitch(EditInputAudioDeviceStream->DeviceType == dtRecordAll ||
                    EditInputAudioDeviceStream->Enabled(EditOutputAudioDeviceStream));
  emit devicesRefreshed();
  if (!messages.isEmpty())
    emit DevicesLost(messages.join(QLatin1Char('\n')));
}

// Both notices of a device that went away end here: its server lost (CheckLostDevices) and the
// device removed from its server (RefreshDevices). Whichever comes first switches it off with
// its message; the other finds it off and says nothing.
QStringList TDevicePanels::SwitchOffGoneDevices(const std::vector<TLostDevice> &gone) {
  TRoutingEvents events = RoutingEvents();
  // Replaces the step for an output that is about to be closed. Outputs other than the edited one,
  // and the NULL output itself, need no substitute and return no text. For the edited output the
  // handler selects \"No output\" first, so that its inputs have somewhere to go.
  events.BeforeGoneOutputClosed = [this](TOutputAudioDeviceStream &output) -> std::string {
    if (&output != EditOutputAudioDeviceStream || dynamic_cast<TOutputAudioDeviceStreamNULL *>(&output))
      return {};
    // Its inputs move to "No output", as when the user picks it (those that went with it are
    // off already).
    const bool inputs = !output.InputDevicesAssigned.empty();
    OpenNoOutput();
    return inputs ? "Its inputs now go to \"No output\"." : std::string();
  };
  std::vector<std::string> messages;
  try {
    // The namespace is needed: inside the class the plain name means this method, which hides the
    // engine's function of the same name. If the call raises, messages stays empty and the callers
    // show no box.
    messages = velmora::SwitchOffGoneDevices(Trees.InputTree, gone, events);
  } catch (...) {
    // Best effort: a device left on is found again by the next check.
  }
  QStringList lines;
  for (const std::string &message : messages)
    lines << QString::fromStdString(message);
  return lines;
}

// Setting the item that is already current raises no change signal, so in that case the handler is
// called directly. Otherwise the selection change runs it, provided the tree handlers are
// attached.
void TDevicePanels::OpenNoOutput() {
  if (Trees.OutputTree.Items.empty())
    return;
  TDeviceTreeNode *first = Trees.OutputTree.Items.front().get();
  TDeviceTreeView *tree = FOutput->TreeViewOutputDevices;
  if (tree->SelectedNode() == first)
    TreeViewOutputDevicesChange(first);
  else
    tree->SelectNode(first); // runs the change handler
}

// The timer stops first, so that no tick reads a peak while the DSPs come off. The devices stay
// open and in their trees; ClearTrees is the step that frees them.
void TDevicePanels::FormClose() {
  TimerUI.stop();
  RemovePeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
  RemovePeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
  if (Hooks.StopVisualisation)
    Hooks.StopVisualisation();
  FTreeHandlersAttached = false;
}

// The order matters throughout: first whatever could start new work is stopped, then the DSPs come
// off while their streams still exist, then the views and the edited pointers let go of the nodes,
// and last the devices are freed.
void TDevicePanels::ClearTrees() {
  FHotPlug.reset();
  FTreeHandlersAttached = false;
  RemovePeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
  RemovePeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
  // The view items point at engine nodes, so they must go before the nodes do.
  FInput->TreeViewInputDevices->ClearMirror();
  FOutput->TreeViewOutputDevices->ClearMirror();
  // Cleared before the devices are freed, since handlers and timer ticks test these pointers for
  // null and would otherwise use a freed stream.
  EditInputAudioDeviceStream = nullptr;
  EditOutputAudioDeviceStream = nullptr;
  // Every node's deletion frees its device: the input tree first, then the output tree, each
  // from the last node to the first, children before their parent.
  const std::function<void(TDeviceTreeNode &)> deleteNode = [&](TDeviceTreeNode &node) {
    for (auto it = node.Children.rbegin(); it != node.Children.rend(); ++it)
      deleteNode(**it);
    TreeViewInputDevicesDeletion(&node);
  };
  // The flag stays up until the method returns, so it also covers Trees.Clear. While it is up,
  // RefreshDevices and both icon updates return at once.
  const TGuard clearing(FClearingTrees);
  for (TDeviceTree *tree : {&Trees.InputTree, &Trees.OutputTree})
    for (auto it = tree->Items.rbegin(); it != tree->Items.rend(); ++it)
      deleteNode(**it);
  Trees.Clear();
}

// Serves the nodes of both trees. A failure while freeing is swallowed so that the remaining nodes
// still get their turn, and the node drops its device either way.
void TDevicePanels::TreeViewInputDevicesDeletion(TDeviceTreeNode *node) {
  if (!node)
    return;
  try {
    node->FreeData();
  } catch (...) {
    // Freeing is best effort at shut-down.
  }
  node->Data.reset();
}

// ---------------------------------------------------------------------------------------------
// Window events

bool TDevicePanels::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FWindow) {
    switch (event->type()) {
    case QEvent::Show:
      // A window shown in its minimised state skips FormShow, which would clear FMinimised and
      // start the timer for nothing.
      if (!FWindow->isMinimized())
        FormShow();
      break;
    case QEvent::WindowStateChange: {
      // This event also comes for maximising and other changes, so the new state is compared with
      // FMinimised. Going from normal to maximised gives false and false, and nothing runs.
      const bool minimised = FWindow->isMinimized();
      if (minimised && !FMinimised)
        ApplicationMinimize();
      else if (!minimised && FMinimised)
        ApplicationRestore();
      break;
    }
    case QEvent::Hide:
      // Hiding stops the ticks alone; the peak DSPs and the views are left as they are, unlike on
      // minimising.
      TimerUI.stop();
      break;
    default:
      break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TDevicePanels::FormShow() {
  // Cleared first, because Minimised reads it and would otherwise still hold back the peak DSPs in
  // later device updates.
  FMinimised = false;
  // A window that does not want its events followed drives TimerUITimer itself, so a second timer
  // must not run here.
  if (FFollowWindowEvents)
    TimerUI.start();
  if (ShowPeakInput())
    SetPeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
  if (ShowPeakOutput())
    SetPeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
}

void TDevicePanels::ApplicationMinimize() {
  // Raised before the DSPs come off: from here on, showing a device no longer puts a peak DSP on
  // its stream. ApplicationRestore undoes this through FormShow.
  FMinimised = true;
  TimerUI.stop();
  RemovePeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
  RemovePeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
  if (Hooks.StopVisualisation)
    Hooks.StopVisualisation();
}

void TDevicePanels::ApplicationRestore() {
  FormShow();
  if (Hooks.StartVisualisation)
    Hooks.StartVisualisation();
}

void TDevicePanels::TimerUITimer() {
  // Checked on each tick as well, since the window may call this method from a timer of its own
  // that runs on while it is hidden.
  if (!FWindow || !FWindow->isVisible() || FWindow->isMinimized())
    return;
  try {
    UpdateInputAudioDeviceStreamVU();
    UpdateOutputAudioDeviceStreamVU();
    if (ShowPeakInput())
      UpdateInputPeak();
    if (ShowPeakOutput())
      UpdateOutputPeak();
  } catch (...) {
    // A tick that fails is dropped; the next one runs normally.
  }
}

// Runs on TimerLostDevices. With nothing lost, or with devices that are off already, there are no
// messages and the method ends without touching the panels. The views need no rebuilding, as the
// trees keep their nodes and just images and controls change.
void TDevicePanels::CheckLostDevices() {
  std::vector<TLostDevice> lost;
  try {
    lost = FindLostDevices(Trees.InputTree, Trees.OutputTree);
  } catch (...) {
    return; // the next check tries again
  }
  const QStringList messages = SwitchOffGoneDevices(lost);
  if (messages.isEmpty())
    return;
  if (EditInputAudioDeviceStream)
    UpdateUIInputDeviceStream(EditInputAudioDeviceStream);
  if (EditOutputAudioDeviceStream)
    UpdateUIOutputDeviceStream(EditOutputAudioDeviceStream);
  UpdateAllInputDeviceIcons();
  UpdateAllOutputDeviceIcons();
  emit DevicesLost(messages.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------------------------------------
// Messages

void TDevicePanels::ShowError(const std::exception &error) {
  ShowMessageBox(FWindow, TMessageKind::Error, QString::fromStdString(error.what()));
}

void TDevicePanels::ShowMessage(const TRoutingMessage &message) { ShowMessageBox(FWindow, message); }

// ---------------------------------------------------------------------------------------------
// Group controls

void TDevicePanels::DisableGroupControls(QGroupBox *G, bool Disable) {
  if (!G)
    return;
  const QWidget *treeA = FInput->TreeViewInputDevices;
  const QWidget *treeB = FOutput->TreeViewOutputDevices;
  const std::function<void(QWidget *)> apply = [&](QWidget *container) {
    for (QObject *object : container->children()) {
      auto *child = qobject_cast<QWidget *>(object);
      // Non-widget children such as layouts and actions have nothing to switch, and a child that
      // is its own window, such as a popup menu, does not belong to the group's surface.
      if (!child || child->isWindow())
        continue;
      try {
        // The test hits the direct children of the plugin group, and skipping them means they are
        // not entered either. Calling this method for that group therefore changes none of its
        // controls.
        if (G == FGroups.GroupBoxVSTPlugins && container == G)
          continue; // the plugin list stays usable
        if (child == treeA || child == treeB)
          continue;
        if (IsContainer(child, treeA, treeB) && !child->children().isEmpty()) {
          // The input panel holds its tree, so it stays enabled and is entered: its slider, lists
          // and buttons are switched, the tree is not. A container without a tree is switched
          // itself and then entered as well.
          if (!child->isAncestorOf(treeA) && !child->isAncestorOf(treeB))
            child->setEnabled(!Disable);
          apply(child);
        } else {
          child->setEnabled(!Disable);
        }
      } catch (...) {
        // A control that cannot be switched is skipped.
      }
    }
  };
  apply(G);
}

void TDevicePanels::SetDeviceSelectionEnabled(bool enabled) {
  FInput->TreeViewInputDevices->setEnabled(enabled);
  FOutput->TreeViewOutputDevices->setEnabled(enabled);
  FOutput->ComboBoxOutputDeviceSampleRate->setEnabled(enabled && EditOutputAudioDeviceStream);
}

// ---------------------------------------------------------------------------------------------
// Input tree

void TDevicePanels::TreeViewInputDevicesClick() {
  // Without a selection this passes null, which leaves no input edited and disables the groups.
  // The click handler of the output tree ignores that case instead.
  TreeViewInputDevicesChange(FInput->TreeViewInputDevices->SelectedNode());
}

namespace {
// The "No compatible device found." row of an empty group stands for no device: selecting it
// leaves the edited device, its panels and the tree's selection as they were.
bool IsNoDeviceRow(const TDeviceTreeNode *node) {
  // Group headings carry no device either, so the text has to decide. A null node is not such a
  // row and takes the normal path.
  return node && !node->Data && node->Text == NoCompatibleDeviceText;
}
} // namespace

void TDevicePanels::TreeViewInputDevicesChange(TDeviceTreeNode *node) {
  if (IsNoDeviceRow(node)) {
    ReselectInputNode();
    return;
  }
  // Declared ahead of the try block so that the images follow the final state on every way out,
  // including the early return and the path through the error box.
  const TFinally icons([this] {
    UpdateAllInputDeviceIcons();
    UpdateAllOutputDeviceIcons();
  });
  try {
    // PeakInputHDSP holds one handle, for the edited input. It must be taken off that stream
    // before the pointer moves to another device.
    if (EditInputAudioDeviceStream)
      RemovePeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
    // The cast gives null for no node, for a node without a device and for a device that is not an
    // input. These cases share the branch below.
    auto *device = node ? dynamic_cast<TInputAudioDeviceStream *>(node->Data.get()) : nullptr;
    if (!device) {
      EditInputAudioDeviceStream = nullptr;
      DisableGroupControls(FGroups.GroupBoxInputChannel, true);
      DisableGroupControls(FGroups.GroupBoxRecording, true);
      DisableGroupControls(FGroups.GroupBoxEQ, true);
      DisableGroupControls(FGroups.GroupBoxVSTPlugins, true);
      return;
    }
    EditInputAudioDeviceStream = device;
    if (device->DeviceType == dtRecordAll) {
      DisableGroupControls(FGroups.GroupBoxInputChannel, true);
      DisableGroupControls(FGroups.GroupBoxRecording, false);
      DisableGroupControls(FGroups.GroupBoxEQ, false);
      DisableGroupControls(FGroups.GroupBoxVSTPlugins, false);
      // The dtRecordAll input is not switched on through the panel, so its views are started on
      // selection. For other inputs the InputRouted event restarts them.
      if (Hooks.StartVisualisation)
        Hooks.StartVisualisation();
    } else {
      DisableGroupControls(FGroups.GroupBoxInputChannel, false);
      DisableGroupControls(FGroups.GroupBoxRecording, false);
      DisableGroupControls(FGroups.GroupBoxEQ, false);
      DisableGroupControls(FGroups.GroupBoxVSTPlugins, false);
    }
    // This call also fills the entries of the recording channel list, so it must come before
    // UpdateUIFXDeviceStream, which shows the device's recording settings in those lists.
    UpdateUIInputDeviceStream(EditInputAudioDeviceStream);
    {
      const TGuard guard(NOEqualizerEnableCheckBoxUpdate);
      UpdateUIFXDeviceStream(EditInputAudioDeviceStream);
    }
  } catch (const std::exception &error) {
    ShowError(error);
  }
}

// ---------------------------------------------------------------------------------------------
// Output tree

void TDevicePanels::TreeViewOutputDevicesClick() {
  // An empty selection is ignored, so that clicking beside the nodes does not take the output
  // away.
  if (TDeviceTreeNode *node = FOutput->TreeViewOutputDevices->SelectedNode())
    TreeViewOutputDevicesChange(node);
}

// With an output in use and a different one picked, the engine moves the routes across and reports
// which output it ended on. With no old output, or the same one picked again, the plain selection
// below opens the device. A row without a device leaves no output edited.
void TDevicePanels::TreeViewOutputDevicesChange(TDeviceTreeNode *node) {
  if (IsNoDeviceRow(node)) {
    ReselectOutputNode();
    return;
  }
  const TFinally icons([this] {
    UpdateAllInputDeviceIcons();
    UpdateAllOutputDeviceIcons();
  });
  try {
    TOutputAudioDeviceStream *Old = EditOutputAudioDeviceStream;
    auto *New = node ? dynamic_cast<TOutputAudioDeviceStream *>(node->Data.get()) : nullptr;
    if (Old) {
      RemovePeakDSP(Old, PeakOutputHDSP);
      if (New && New != Old) {
        TOutputSwitchResult result = SwitchOutputDeviceStream(
            Trees.InputTree, Old, node, FOutput->ComboBoxOutputDeviceSampleRate->currentIndex(),
            FInput->ComboBoxInputDeviceChannels->currentIndex(), RoutingEvents());
        // Taken from the result, not from New, since the switch may end on the old output. It is
        // set before the message box, whose event loop lets timer ticks read this pointer.
        EditOutputAudioDeviceStream = result.CurrentOutput;
        if (result.Message)
          ShowMessage(*result.Message);
        if (EditInputAudioDeviceStream) {
          // The output panel shows the output now in use, whichever it is.
          UpdateUIOutputDeviceStream(EditOutputAudioDeviceStream);
          return;
        }
        if (EditOutputAudioDeviceStream != New) {
          // The new output did not open: the tree goes back to the output still in use.
          ReselectOutputNode();
          return;
        }
      }
    }
    // Plain selection.
    if (!New) {
      EditOutputAudioDeviceStream = nullptr;
      DisableGroupControls(FGroups.GroupBoxOutputChannel, true);
      return;
    }
    EditOutputAudioDeviceStream = New;
    DisableGroupControls(FGroups.GroupBoxOutputChannel, false);
    // The first update puts the device's own rate into the list, from which
    // EnableOutputDeviceStream then takes the rate to open with. The second shows the actual rate
    // and channel count that are known once the device is open. Leaving out the first would open
    // it with the rate of the device shown before.
    UpdateUIOutputDeviceStream(New);
    EnableOutputDeviceStream(EditInputAudioDeviceStream);
    UpdateUIOutputDeviceStream(New);
  } catch (const std::exception &error) {
    ShowError(error);
    // After a failure the selection may stand on a node that is not the output in use; it is moved
    // back unless both agree or no output is left.
    if (EditOutputAudioDeviceStream && EditOutputAudioDeviceStream != (node ? node->Data.get() : nullptr))
      ReselectOutputNode();
  }
}

// Puts the selection back on the edited input, or on nothing when there is none, without running
// the change handler. The flag is saved and restored rather than set to true, so handlers that
// were detached before stay detached.
void TDevicePanels::ReselectInputNode() {
  TDeviceTreeNode *node = EditInputAudioDeviceStream ? Trees.InputTree.FindNode(EditInputAudioDeviceStream) : nullptr;
  const bool attached = FTreeHandlersAttached;
  FTreeHandlersAttached = false;
  if (node)
    FInput->TreeViewInputDevices->SelectNode(node);
  else
    FInput->TreeViewInputDevices->setCurrentItem(nullptr);
  FTreeHandlersAttached = attached;
}

// Works like ReselectInputNode, but leaves the selection alone when no output is edited.
void TDevicePanels::ReselectOutputNode() {
  TDeviceTreeNode *node = EditOutputAudioDeviceStream ? Trees.OutputTree.FindNode(EditOutputAudioDeviceStream) : nullptr;
  if (!node)
    return;
  const bool attached = FTreeHandlersAttached;
  FTreeHandlersAttached = false;
  FOutput->TreeViewOutputDevices->SelectNode(node);
  FTreeHandlersAttached = attached;
}

// ---------------------------------------------------------------------------------------------
// Routing actions

TRoutingEvents TDevicePanels::RoutingEvents() {
  TRoutingEvents events;
  events.InputOpened = [this](TInputAudioDeviceStream &input) {
    if (&input == EditInputAudioDeviceStream)
      InputGR32VU->SetNoOfChannels(static_cast<int>(input.ChannelInfo.chans));
  };
  events.InputRouted = [this](TInputAudioDeviceStream &input) {
    if (Hooks.ShowEqualizer) {
      const TGuard guard(NOEqualizerEnableCheckBoxUpdate);
      Hooks.ShowEqualizer(input);
    }
    if (ShowPeakInput() && &input == EditInputAudioDeviceStream)
      SetPeakDSP(&input, PeakInputHDSP);
    if (Hooks.RestartViews)
      Hooks.RestartViews(input);
  };
  // The views are stopped before the input closes, while the channels they read still exist.
  events.BeforeInputClosed = [this](TInputAudioDeviceStream &input) {
    if (Hooks.StopViewsOf)
      Hooks.StopViewsOf(input);
  };
  events.InputClosed = [this](TInputAudioDeviceStream &input) {
    if (&input == EditInputAudioDeviceStream) {
      FInput->LabelInputDeviceActualSampleRate->clear();
      FInput->LabelInputDeviceActualChannels->clear();
      RemovePeakDSP(&input, PeakInputHDSP);
    }
  };
  // There is no comparison with the edited output here: during a switch that pointer still names
  // the old device, as TreeViewOutputDevicesChange updates it after the engine returns.
  events.OutputOpened = [this](TOutputAudioDeviceStream &output) {
    OutputGR32VU->SetNoOfChannels(static_cast<int>(output.ChannelInfo.chans));
    if (ShowPeakOutput())
      SetPeakDSP(&output, PeakOutputHDSP);
  };
  events.BeforeOutputSwitch = [this](TOutputAudioDeviceStream &old) { RemovePeakDSP(&old, PeakOutputHDSP); };
  events.BeforeRouteMove = [this](TInputAudioDeviceStream &input, TOutputAudioDeviceStream &old,
                                  TOutputAudioDeviceStream &next) {
    // AfterRouteMove gets just the input, so both outputs are remembered here for it.
    FMoveOld = &old;
    FMoveNew = &next;
    // The waveform view has to stop if it shows this input and a WASAPI device is on either side
    // of the move, because its record names the WASAPI output device. Other moves leave it
    // running.
    if ((old.DeviceType == dtWASAPI || next.DeviceType == dtWASAPI) && Hooks.WaveformShows &&
        Hooks.WaveformShows(input) && Hooks.StopVisualisationWaveform)
      Hooks.StopVisualisationWaveform();
  };
  events.AfterRouteMove = [this](TInputAudioDeviceStream &input) {
    if (&input != EditInputAudioDeviceStream || input.OutputChannels.empty() || !FMoveNew)
      return;
    const HSTREAM splitter = input.OutputChannels.front().SplitterChannel;
    // Moving to WASAPI device 5 gives both views the number 5. Moving from WASAPI to ASIO gives
    // both -1. Between two outputs that are not WASAPI the spectrum gets its new splitter channel
    // with -1, and the waveform is left alone since its device was -1 already.
    if (FMoveNew->DeviceType == dtWASAPI) {
      if (Hooks.SetSpectrumChannel)
        Hooks.SetSpectrumChannel(splitter, FMoveNew->DeviceNumber);
      if (Hooks.UpdateWavelarkChannel)
        Hooks.UpdateWavelarkChannel(input.VisualisationChannelWaveform, FMoveNew->DeviceNumber);
    } else {
      if (Hooks.SetSpectrumChannel)
        Hooks.SetSpectrumChannel(splitter, -1);
      if (FMoveOld && FMoveOld->DeviceType == dtWASAPI && Hooks.UpdateWavelarkChannel)
        Hooks.UpdateWavelarkChannel(input.VisualisationChannelWaveform, -1);
    }
  };
  return events;
}

void TDevicePanels::SetEnableSwitch(bool ticked) {
  // While the flag is up, scCheckBoxInputDeviceEnableClick does nothing, so setting the switch
  // from code cannot open or close the input.
  const TGuard guard(NoCheckBoxInputDeviceEnableUpdate);
  FInput->scCheckBoxInputDeviceEnable->setChecked(ticked);
}

// Collects what the controls show into one request, and the engine switches the edited input on or
// off by it. An exception leaves result without a message, so after its box the method goes on and
// shows the state the device is really in.
void TDevicePanels::EnableInputDeviceStream() {
  TInputSwitchRequest request;
  request.SelectedInputNode = EditInputAudioDeviceStream ? Trees.InputTree.FindNode(EditInputAudioDeviceStream) : nullptr;
  request.CurrentOutput = EditOutputAudioDeviceStream;
  request.Checked = FInput->scCheckBoxInputDeviceEnable->isChecked();
  request.SampleRateIndex = FInput->ComboBoxInputDeviceSampleRate->currentIndex();
  request.ChannelsIndex = FInput->ComboBoxInputDeviceChannels->currentIndex();
  TInputSwitchResult result;
  try {
    result = velmora::EnableInputDeviceStream(request, RoutingEvents());
  } catch (const std::exception &error) {
    ShowError(error);
  }
  if (result.Message) {
    // Ticked again before the box opens, so that the switch does not stand on off behind a message
    // saying that the input stays on.
    if (result.CheckAgain)
      SetEnableSwitch(true);
    ShowMessage(*result.Message);
    // A refused switch must not claim a state the device is not in.
    if (EditInputAudioDeviceStream)
      SetEnableSwitch(EditInputAudioDeviceStream->DeviceType == dtRecordAll ||
                      EditInputAudioDeviceStream->Enabled(EditOutputAudioDeviceStream) ||
                      result.CheckAgain);
    return;
  }
  UpdateUIInputDeviceStream(EditInputAudioDeviceStream);
  {
    const TGuard guard(NOEqualizerEnableCheckBoxUpdate);
    UpdateUIFXDeviceStream(EditInputAudioDeviceStream);
  }
  UpdateAllInputDeviceIcons();
  UpdateAllOutputDeviceIcons();
}

// Opens the edited output and routes the given input to it; the input may be null when none is
// edited. Exceptions are not caught here but go on to the caller, while the images are updated in
// either case.
void TDevicePanels::EnableOutputDeviceStream(TInputAudioDeviceStream *input) {
  const TFinally icons([this] {
    UpdateAllInputDeviceIcons();
    UpdateAllOutputDeviceIcons();
  });
  TDeviceTreeNode *node = EditOutputAudioDeviceStream ? Trees.OutputTree.FindNode(EditOutputAudioDeviceStream) : nullptr;
  std::optional<TRoutingMessage> message = velmora::EnableOutputDeviceStream(
      node, EditOutputAudioDeviceStream, input, FOutput->ComboBoxOutputDeviceSampleRate->currentIndex(),
      FInput->ComboBoxInputDeviceChannels->currentIndex(), RoutingEvents());
  if (message)
    ShowMessage(*message);
}

// ---------------------------------------------------------------------------------------------
// Lists and the switch

void TDevicePanels::ComboBoxInputDeviceSampleRateChange() {
  if (!EditInputAudioDeviceStream || !EditOutputAudioDeviceStream)
    return;
  if (EditInputAudioDeviceStream->DeviceType == dtRecordAll)
    return; // always on, never reopened
  try {
    // Rate and channel count take effect when the input is opened, so it is taken off the current
    // output before they change. EnableInputDeviceStream then reads the switch, which still shows
    // the state from before, and opens the input again if it is ticked.
    EditInputAudioDeviceStream->Disable(EditOutputAudioDeviceStream, false);
    const int rate = FInput->ComboBoxInputDeviceSampleRate->currentIndex();
    // A list without a choice gives -1; the range test then keeps the value the device already
    // has.
    if (rate >= 0 && rate < static_cast<int>(RoutingSampleRates.size()))
      EditInputAudioDeviceStream->SampleRate = RoutingSampleRates[static_cast<std::size_t>(rate)];
    const int channels = FInput->ComboBoxInputDeviceChannels->currentIndex();
    if (channels >= 0 && channels < static_cast<int>(RoutingChannelCounts.size()))
      EditInputAudioDeviceStream->Channels = RoutingChannelCounts[static_cast<std::size_t>(channels)];
    EnableInputDeviceStream();
    UpdateUIInputDeviceStream(EditInputAudioDeviceStream);
  } catch (const std::exception &error) {
    ShowError(error);
    // The device may have been left closed or half changed, so the controls are read back from it
    // instead of keeping the user's choice.
    UpdateUIInputDeviceStream(EditInputAudioDeviceStream);
    UpdateAllInputDeviceIcons();
    UpdateAllOutputDeviceIcons();
  }
}

void TDevicePanels::ComboBoxOutputDeviceSampleRateChange() {
  if (!EditOutputAudioDeviceStream)
    return;
  try {
    const int rate = FOutput->ComboBoxOutputDeviceSampleRate->currentIndex();
    if (rate >= 0 && rate < static_cast<int>(RoutingSampleRates.size()))
      EditOutputAudioDeviceStream->SampleRate = RoutingSampleRates[static_cast<std::size_t>(rate)];
    // The views and the peak DSP work on channels that ReInitialize replaces, so they come off
    // first. UpdateUIOutputDeviceStream puts the peak DSP back when the readout is shown, and the
    // views start last on the new channels.
    if (Hooks.StopVisualisation)
      Hooks.StopVisualisation();
    RemovePeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
    EditOutputAudioDeviceStream->ReInitialize();
    UpdateUIOutputDeviceStream(EditOutputAudioDeviceStream);
    if (Hooks.StartVisualisation)
      Hooks.StartVisualisation();
  } catch (const std::exception &error) {
    ShowError(error);
    UpdateUIOutputDeviceStream(EditOutputAudioDeviceStream);
  }
  UpdateAllInputDeviceIcons();
  UpdateAllOutputDeviceIcons();
}

void TDevicePanels::scCheckBoxInputDeviceEnableClick() {
  if (EditInputAudioDeviceStream && !NoCheckBoxInputDeviceEnableUpdate)
    EnableInputDeviceStream();
}

void TDevicePanels::ASIOControlPanel1Click() {
  TInputAudioDeviceStream *S = EditInputAudioDeviceStream;
  if (!S || S->DeviceType != dtASIO)
    return;
  // Selecting the device fails as long as it has not been initialised, which is why the message
  // asks to enable it. The control panel call has no device argument and opens the panel of the
  // device selected here.
  if (BASS_ASIO_SetDevice(static_cast<uint32_t>(S->DeviceNumber)))
    BASS_ASIO_ControlPanel();
  else
    ShowMessageBox(FWindow, TMessageKind::Warning, QStringLiteral("First please enable the input device."));
}

void TDevicePanels::MenuItem1Click() {
  TOutputAudioDeviceStream *S = EditOutputAudioDeviceStream;
  if (!S || S->DeviceType != dtASIO)
    return;
  if (BASS_ASIO_SetDevice(static_cast<uint32_t>(S->DeviceNumber)))
    BASS_ASIO_ControlPanel();
  else
    ShowMessageBox(FWindow, TMessageKind::Warning, QStringLiteral("First please enable the output device."));
}

// ---------------------------------------------------------------------------------------------
// Showing devices

void TDevicePanels::SetSampleRateList(QComboBox *list, int32_t sampleRate) {
  int position = -1;
  if (sampleRate == 0)
    position = Hooks.DefaultSampleRateIndex ? Hooks.DefaultSampleRateIndex() : 0;
  else
    position = SampleRatePosition(sampleRate);
  if (position >= 0 && position < list->count()) {
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(position);
  }
}

// For ASIO the rate comes from the driver as a floating-point number and is cut to whole hertz, so
// 44100.0 reads \"44100 Hz\". Asking for it also makes this device the calling thread's current
// ASIO device, so later ASIO calls must select their own.
QString TDevicePanels::ActualRateText(const TAudioDeviceStream &S) const {
  if (S.DeviceType == dtASIO) {
    if (BASS_ASIO_SetDevice(static_cast<uint32_t>(S.DeviceNumber)))
      return QString::number(static_cast<long long>(std::trunc(BASS_ASIO_GetRate()))) + QStringLiteral(" Hz");
    return QStringLiteral("Not active");
  }
  if (S.Initialized())
    return QString::number(S.ChannelInfo.freq) + QStringLiteral(" Hz");
  return QStringLiteral("Not active");
}

// Bold type is the sign for muted; the caption's text does not change.
void TDevicePanels::SetMuteCaption(QPushButton *button, bool muted) {
  QFont font = button->font();
  font.setBold(muted);
  button->setFont(font);
}

void TDevicePanels::UpdateUIInputDeviceStream(TInputAudioDeviceStream *S) {
  if (!S)
    return;
  SetEnableSwitch(S->DeviceType == dtRecordAll || S->Initialized());
  SetSampleRateList(FInput->ComboBoxInputDeviceSampleRate, S->SampleRate);
  FInput->LabelInputDeviceActualSampleRate->setText(ActualRateText(*S));
  // ChannelInfo counts just for an open stream. A closed one gives 0, which reads \"0 channels\"
  // and leaves the meter without bars to feed.
  const uint32_t channels = S->Initialized() ? S->ChannelInfo.chans : 0;
  FInput->LabelInputDeviceActualChannels->setText(
      channels == 1 ? QStringLiteral("1 channel") : QString::number(channels) + QStringLiteral(" channels"));
  InputGR32VU->SetNoOfChannels(static_cast<int>(channels));
  FInput->scGPSliderInputVolume->setValue(dsp::VolumeToSlider(S->Volume));
  SetMuteCaption(FInput->ButtonInputDeviceMute, S->Muted);
  // Skipped while minimised, because ApplicationMinimize took the DSP off; FormShow sets it for
  // the edited input when the window returns.
  if (ShowPeakInput() && !Minimised())
    SetPeakDSP(S, PeakInputHDSP);
  if (Hooks.SetRecordingChannelEntries) {
    if (S->DeviceType == dtRecordAll)
      Hooks.SetRecordingChannelEntries({QStringLiteral("Mono"), QStringLiteral("Stereo"), QStringLiteral("Multi-channel")});
    else
      Hooks.SetRecordingChannelEntries({QStringLiteral("Mono"), QStringLiteral("Stereo"), QStringLiteral("4 channels"),
                                        QStringLiteral("4.1 channels"), QStringLiteral("5.1 channels"),
                                        QStringLiteral("7.1 channels"), QStringLiteral("As source")});
  }
}

// The hooks fill the panels from the device, and the guard marks the ticks of the plugin list as
// set by code, not as a user's wish to load or remove a plugin. The equalizer's flag is raised by
// the callers.
void TDevicePanels::UpdateUIFXDeviceStream(TAudioDeviceStream *S) {
  if (!S)
    return;
  if (Hooks.ShowEqualizer)
    Hooks.ShowEqualizer(*S);
  if (Hooks.ShowRecordingSettings)
    Hooks.ShowRecordingSettings(*S);
  if (Hooks.ShowPluginTicks) {
    const TGuard guard(NoVSTDSPPluginItemAssign);
    Hooks.ShowPluginTicks(*S);
  }
}

// Shows the given output without opening it, so it can run both before and after the device is
// opened. Moving the slider may run OutputVolumeChange, so S should already be the edited output.
void TDevicePanels::UpdateUIOutputDeviceStream(TOutputAudioDeviceStream *S) {
  if (!S)
    return;
  SetSampleRateList(FOutput->ComboBoxOutputDeviceSampleRate, S->SampleRate);
  FOutput->LabelOutputDeviceActualSampleRate->setText(ActualRateText(*S));
  OutputGR32VU->SetNoOfChannels(S->Initialized() ? static_cast<int>(S->ChannelInfo.chans) : 0);
  FOutput->scGPSliderOutputVolume->setValue(dsp::VolumeToSlider(S->Volume));
  SetMuteCaption(FOutput->ButtonOutputDeviceMute, S->Muted);
  if (ShowPeakOutput() && !Minimised())
    SetPeakDSP(S, PeakOutputHDSP);
}

void TDevicePanels::UpdateAllInputDeviceIcons() {
  const auto &items = Trees.InputTree.Items;
  if (items.empty() || FClearingTrees)
    return;
  // The record-all device is expected in the first node; if something else stands there the
  // pointer is null and just the input's own recording counts.
  auto *recordAll = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(items.front()->Data.get());
  const std::function<void(TDeviceTreeNode &)> visit = [&](TDeviceTreeNode &node) {
    if (auto *D = dynamic_cast<TInputAudioDeviceStream *>(node.Data.get())) {
      // The numbers are positions in the image list: 6 \"INPUTOFF\", 5 \"RECORD\", 3
      // \"INPUTACTIVE\". Off wins over recording, and an open input also counts as recording when
      // it is assigned to the record-all device.
      if (!D->Initialized())
        node.ImageIndex = 6;
      else if (D->DeviceRecording.RecordingActive || (recordAll && recordAll->IsInputDeviceAssigned(D)))
        node.ImageIndex = 5;
      else
        node.ImageIndex = 3;
    }
    for (auto &child : node.Children)
      visit(*child);
  };
  // Starts at 1, so the first node keeps the image it was given. Nodes without an input device
  // keep theirs as well, but their children are visited.
  for (std::size_t i = 1; i < items.size(); ++i)
    visit(*items[i]);
  FInput->TreeViewInputDevices->RefreshImages();
}

void TDevicePanels::UpdateAllOutputDeviceIcons() {
  if (FClearingTrees)
    return;
  Trees.OutputTree.ForEach([](TDeviceTreeNode &node) {
    // Positions 7 \"OUTPUTOFF\", 5 \"RECORD\" and 4 \"OUTPUTACTIVE\", tested in that order. Nodes
    // without an output device keep their image.
    if (auto *D = dynamic_cast<TOutputAudioDeviceStream *>(node.Data.get()))
      node.ImageIndex = !D->Initialized() ? 7 : (D->DeviceRecording.RecordingActive ? 5 : 4);
  });
  FOutput->TreeViewOutputDevices->RefreshImages();
}

} // namespace velmora::panels
