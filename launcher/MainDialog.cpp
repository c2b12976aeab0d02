/*
 * Shows the launcher as a frameless, skinned dialog and serves the patch sequence's requests for
 * status text, title, progress, readiness, timers and ending. All drawing goes to one image,
 * m_background. The constructor composes the skin's static pieces into it, texts are redrawn into
 * it over saved underlays, and paintEvent copies it to the screen with the hover and checkbox
 * overlays on top. OnInitDialog runs once, from DoModal or the first show, placing the lists and
 * handing over to the sequence. The first paint after that queues the opening of the notice view.
 * Timers are kept as a map from the dialog's ids to Qt timer ids. TIMER_REDRAW is handled here and
 * every other id is forwarded to the sequence.
 */
#include "launcher/MainDialog.h"

#include "launcher/DeploymentSettings.h"
#include "launcher/LauncherSettings.h"
#include "launcher/NoticeModuleLoader.h"
#include "launcher/SkinComboBox.h"
#include "launcher/SkinImage.h"
#include "launcher/notice/NoticeView.h"
#include "patch/sequence/PatchState.h"
#include "platform/GamePath.h"

#include <QCloseEvent>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace {

// The dialog template's size (320 by 200 dialog units in the template's font), kept when the
// skin has no usable background so the window can still be seen and closed.
constexpr int kTemplateWidth = 560;
// 560 by 375 pixels, the size of the black fallback background.
constexpr int kTemplateHeight = 375;

// A list index is the value stored as resolution, in the order listed in the saved choices file.
const char* const kResolutionItems[kResolutionCount] = {"800 X 600",  "1024 X 768",  "1280 X 1024",
                                                        "1600 X 900", "1920 X 1080", "2560 X 1440"};
// Display names only; onListActivated stores kInterfaceImagePaths entries, not these.
const char* const kInterfaceItems[kInterfaceCount] = {"image_path.bin", "image_path_grey.bin",
                                                      "image_pink.bin"};

// A skin position completed with the size of its image.
QRect completed(const SkinRect& position, const QImage& image)
{
    // A missing image has size 0 by 0, so the rectangle is empty and no mouse position falls
    // inside it.
    return QRect(QPoint(position.left, position.top), image.size());
}

} // namespace

// The lists must exist before composeSkin hands them images, and composeSkin must run before
// createWindow, which sizes the window from the composed background. The notice module is only
// loaded when openNotice calls the stored function.
CMainDialog::CMainDialog(LauncherSettings& settings, const DeploymentSettings& deployment, LauncherUi& ui,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_settings(settings), m_deployment(deployment),
      m_ui(ui), m_noticeModule([] { return loadNoticeModule(noticeModulePath()); })
{
    // paintEvent covers each exposed rectangle from the background, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would arrive only while a button is held, and the hover images
    // could not follow the pointer.
    setMouseTracking(true);

    m_resolutionList = new CSkinComboBox(this);
    m_resolutionList->setObjectName(QStringLiteral("resolution"));
    for (const char* item : kResolutionItems)
        m_resolutionList->addItem(QString::fromLatin1(item));
    m_interfaceList = new CSkinComboBox(this);
    m_interfaceList->setObjectName(QStringLiteral("interface"));
    for (const char* item : kInterfaceItems)
        m_interfaceList->addItem(QString::fromLatin1(item));
    // Only the player's own choices are stored; selecting the saved ones at start-up is not one.
    connect(m_resolutionList, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { onListActivated(m_resolutionList, index); });
    connect(m_interfaceList, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { onListActivated(m_interfaceList, index); });

    composeSkin();
    createWindow();
}

CMainDialog::~CMainDialog()
{
    // The sequence's worker threads may still call into the window: they are stopped while the
    // whole window is still there.
    m_sequence.reset();
}

// OnInitDialog runs only once, so a sequence set after it never receives OnInitDialog.
void CMainDialog::setSequence(std::unique_ptr<DialogSequence> sequence)
{
    m_sequence = std::move(sequence);
}

void CMainDialog::composeSkin()
{
    const LauncherSettings& s = m_settings;
    m_resolutionList->setCover(loadSkinImage(s, s.imageComboCover));
    m_interfaceList->setCover(loadSkinImage(s, s.imageInterfaceComboCover));

    // Without a background image the window is a black rectangle of the template's size, so it can
    // still be seen and closed.
    m_background = loadSkinImage(s, s.imageBackground);
    if (m_background.isNull()) {
        m_background = QImage(kTemplateWidth, kTemplateHeight, QImage::Format_RGB32);
        m_background.fill(Qt::black);
    }
    // Converted to RGB32 so every later copy and text draw works on one format.
    m_background = m_background.convertToFormat(QImage::Format_RGB32);

    m_rcStatus = toQRect(s.rcStatus);
    m_rcTitle = toQRect(s.rcTitle);
    m_rcHtml = toQRect(s.rcHtml);
    // The status underlay is taken before the checkbox, buttons and progress bar are drawn, so
    // restoring it shows the bare background image.
    m_status.underlay = m_background.copy();

    const QImage unchecked = loadSkinImage(s, s.imageCheckBoxUnchecked);
    m_rcCheckbox = completed(s.rcCheckbox, unchecked);
    drawSkinImage(m_background, unchecked, m_rcCheckbox.topLeft());
    m_checkedOverlay = loadSkinImage(s, s.imageCheckBoxChecked);
    // The checkmark comes from the saved choice and is painted as an overlay, never into the
    // background.
    m_checkedShown = s.windowMode;

    m_beginUp = loadSkinImage(s, s.imageBeginUp);
    m_rcBegin = completed(s.rcBegin, m_beginUp);
    // The start button is drawn greyed into the background; SetReady paints the normal image over
    // it.
    drawSkinImage(m_background, greyed(m_beginUp), m_rcBegin.topLeft());
    m_beginHover = loadSkinImage(s, s.imageBeginDown);

    const QImage closeUp = loadSkinImage(s, s.imageCloseUp);
    m_rcClose = completed(s.rcClose, closeUp);
    drawSkinImage(m_background, closeUp, m_rcClose.topLeft());
    m_closeHover = loadSkinImage(s, s.imageCloseDown);

    // The repair button is optional: a skin without its picture has none. Like the start
    // button it is greyed until the run is ready.
    m_repairUp = loadSkinImage(s, s.imageRepairUp);
    if (!m_repairUp.isNull()) {
        m_rcRepair = completed(s.rcRepair, m_repairUp);
        drawSkinImage(m_background, greyed(m_repairUp), m_rcRepair.topLeft());
        m_repairHover = loadSkinImage(s, s.imageRepairDown);
    }

    m_progressBar = loadSkinImage(s, s.imageProgressBar);
    m_rcProgress = completed(s.rcProgress, m_progressBar);
    drawSkinImage(m_background, m_progressBar, m_rcProgress.topLeft());
    m_progressCell = loadSkinImage(s, s.imageProgressCell);

    // The image vectors are indexed like the list entries; the same two vectors are reused for the
    // interface list after being cleared.
    std::vector<QImage> normal, highlighted;
    for (int i = 0; i < kResolutionCount; ++i) {
        normal.push_back(loadSkinImage(s, s.imageCombo[i]));
        highlighted.push_back(loadSkinImage(s, s.imageComboSelected[i]));
    }
    m_resolutionList->setItemImages(std::move(normal), std::move(highlighted));
    normal.clear();
    highlighted.clear();
    for (int i = 0; i < kInterfaceCount; ++i) {
        normal.push_back(loadSkinImage(s, s.imageInterfaceCombo[i]));
        highlighted.push_back(loadSkinImage(s, s.imageInterfaceComboSelected[i]));
    }
    m_interfaceList->setItemImages(std::move(normal), std::move(highlighted));
}

void CMainDialog::createWindow()
{
    // The window takes the background's size, so the skin image decides the dialog's size.
    setFixedSize(m_background.size());
    drawSkinText(m_background, skinText(m_settings.textWindowMode),
                 QPoint(m_settings.rcWindowModeLabel.left, m_settings.rcWindowModeLabel.top),
                 skinFont(m_settings), skinColor(m_settings.fontControlColor));
    // Copied after the window-mode label has been drawn, so erasing the title never erases the
    // label.
    if (m_settings.flagShowTitle)
        m_title.underlay = m_background.copy();
    DrawTitle();
    // From here on the redraw timer ticks every second, starting before the dialog is shown.
    SetTimer(TIMER_REDRAW, 1000);
}

void CMainDialog::placeList(CSkinComboBox& list, const QRect& rect)
{
    list.setGeometry(rect);
    // With as many visible items as entries the popup never needs to scroll.
    list.setMaxVisibleItems(list.count());
}

bool CMainDialog::OnInitDialog()
{
    // DoModal and showEvent both call this; only the first call does the work.
    if (m_initialised)
        return true;
    m_initialised = true;

    setWindowTitle(skinText(m_settings.textCaption));

    placeList(*m_resolutionList, toQRect(m_settings.rcResolution));
    const int resolution = m_settings.resolution;
    // Values of 6 and above select entry 1 ("1024 X 768"), negative ones select nothing, so 7
    // shows 1024 X 768.
    m_resolutionList->setCurrentIndex(resolution >= kResolutionCount ? 1
                                                                     : (resolution < 0 ? -1 : resolution));

    placeList(*m_interfaceList, toQRect(m_settings.rcInterface));
    // The third entry is stored as "image_path_pink.bin" although the list names it differently.
    int interfaceIndex = 1;
    for (int i = 0; i < kInterfaceCount; ++i) {
        if (m_settings.imagePath == kInterfaceImagePaths[i])
            interfaceIndex = i;
    }
    m_interfaceList->setCurrentIndex(interfaceIndex);

    SetStatusText(m_settings.textCheck);
    update();

    if (m_sequence)
        m_sequence->OnInitDialog();
    return true;
}

int CMainDialog::DoModal()
{
    // Initialising before exec places and selects the lists before the window first appears; the
    // call from showEvent then returns at once.
    OnInitDialog();
    return exec();
}

void CMainDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events sent by the window system, such as restoring from the task bar, neither
    // initialise nor reach the sequence.
    if (event->spontaneous())
        return;
    OnInitDialog();
    if (m_sequence)
        m_sequence->OnShowWindow();
}

void CMainDialog::repaintNow(const QRect& rect)
{
    // repaint draws at once, unlike update, which waits for the event loop; that is what lets the
    // status and progress move while the thread is busy. Hidden windows are not painted.
    if (isVisible())
        repaint(rect);
}

void CMainDialog::replaceText(TextLine& line, const QRect& area, const std::string& text, QPoint bottomLeft,
                              const QColor& color)
{
    // Both the text area and the previous text's box are restored from the underlay, so a longer
    // old text that ran past the area is also erased.
    const QRect erased = area.united(line.box);
    drawSkinImage(m_background, line.underlay.copy(erased), erased.topLeft());
    line.box = drawSkinText(m_background, skinText(text), bottomLeft, skinFont(m_settings), color);
    repaintNow(erased.united(line.box));
}

void CMainDialog::SetStatusText(const std::string& text)
{
    // Text is drawn from the bottom-left corner: a status rectangle with top 400 and height 20
    // puts the text at y 420.
    replaceText(m_status, m_rcStatus, text, QPoint(m_rcStatus.left(), m_rcStatus.top() + m_rcStatus.height()),
                skinColor(m_settings.fontStatusColor));
    saveStageShot(m_ready ? "ready" : "status");
}

void CMainDialog::saveStageShot(const char* stage)
{
    // Scripted runs (the headless demo, end-to-end tests) follow the run through pictures of the
    // window at each stage: TOLVANE_SCREENSHOT_DIR names the folder, files are numbered in order.
    static const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOT_DIR");
    if (folder.isEmpty() || !isVisible())
        return;
    QDir().mkpath(folder);
    // The counter is zero-padded to two digits and grows with each shot, for example
    // "01-status.png" and then "02-title.png".
    const QString name =
        QString("%1/%2-%3.png").arg(folder).arg(++m_stageShots, 2, 10, QChar('0')).arg(stage);
    grab().save(name);
}

void CMainDialog::DrawTitle()
{
    if (!m_settings.flagShowTitle)
        return;
    // Reads the installed version from the shared patch state at the time of each call, so calling
    // again after an update shows the new version.
    const std::string title = m_settings.textTitle + "[" + patchState().installedVersion + "]";
    // Baseline at top + 10, which is the y given by control_title, since rcTitle starts 10 pixels
    // above it.
    replaceText(m_title, m_rcTitle, title, QPoint(m_rcTitle.left(), m_rcTitle.top() + 10),
                skinColor(m_settings.fontTitleColor));
    saveStageShot("title");
}

void CMainDialog::SetProgress(float ratio, bool fullRedraw)
{
    // A ratio above 1 changes nothing, not even the remembered previous value.
    if (ratio > 1.0f)
        return;
    const QRect& bar = m_rcProgress;
    // Starting over, or going backwards, redraws the empty bar and fills again from the left.
    if (ratio <= 0.0f || ratio < m_previousProgress) {
        drawSkinImage(m_background, m_progressBar, bar.topLeft());
        m_previousProgress = 0.0f;
        update(bar);
    }
    const int left = bar.left();
    const int right = bar.left() + bar.width();
    // Worked through once: a bar from x 10 to 210 with 4-pixel cells of the cell type gives a step
    // of 8, a span of 184 and a last x of 198. Without the cell type the step is 1 and the bar
    // fills pixel by pixel.
    if (!m_progressGeometryKnown) {
        m_progressGeometryKnown = true;
        // A skin without a cell image would give cells no width; one pixel keeps the steps finite.
        m_progressStep = m_settings.flagProgressCellType ? std::max(1, 2 * m_progressCell.width()) : 1;
        m_progressSpan = right - 2 * m_progressStep - left;
        m_progressLastX = right - m_progressStep - m_progressCell.width();
        const int bottom = bar.top() + bar.height();
        // The cell sits one and a half cell heights above the bar's bottom: bottom 300 and cell
        // height 6 give a top of 291.
        m_cellTop = bottom - m_progressCell.height() - m_progressCell.height() / 2;
    }
    const int step = m_progressStep;
    const auto cellX = [&](float r) {
        // With the numbers above, ratio 0 gives x 19, ratio 0.5 gives 11 + 8 * 12 = 107, and ratio
        // 1 gives 203, which is capped at 198.
        return left + 1 + step * (static_cast<int>(std::trunc(m_progressSpan * r / step)) + 1);
    };
    const int fromX = cellX(m_previousProgress);
    const int toX = std::min(cellX(ratio), m_progressLastX);
    // Only the cells between the previous and the new ratio are drawn, so repeated calls add cells
    // and never redraw the ones already there.
    for (int x = fromX; x < toX; x += step) {
        drawSkinImage(m_background, m_progressCell, QPoint(x, m_cellTop));
        if (!fullRedraw)
            repaintNow(QRect(x - 1, bar.top(), step + 2, bar.height()));
    }
    // With a full redraw, the new cells are repainted in one call at the end rather than one by
    // one.
    if (fullRedraw && toX > fromX)
        repaintNow(QRect(fromX, bar.top(), toX - fromX, bar.height()));
    m_previousProgress = ratio;
}

void CMainDialog::PostProgress(float ratio)
{
    // Queued without waiting, so a worker thread is not held up by the drawing.
    RunOnWindowThread([this, ratio] { SetProgress(ratio, false); }, false);
}

void CMainDialog::SetReady()
{
    // Hover and clicks on the start and repair buttons are only honoured once this flag is set.
    m_ready = true;
    drawSkinImage(m_background, m_beginUp, m_rcBegin.topLeft());
    repaintNow(m_rcBegin);
    if (!m_repairUp.isNull()) {
        drawSkinImage(m_background, m_repairUp, m_rcRepair.topLeft());
        repaintNow(m_rcRepair);
    }
}

void CMainDialog::SetTimer(int id, unsigned milliseconds)
{
    // Killing first means re-arming an id restarts it and leaves no old Qt timer running.
    KillTimer(id);
    m_timers[id] = startTimer(static_cast<int>(milliseconds), Qt::PreciseTimer);
}

void CMainDialog::KillTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second);
    m_timers.erase(it);
}

void CMainDialog::timerEvent(QTimerEvent* event)
{
    // Events are matched by Qt timer id; ticks of timers not in the map go to QDialog.
    for (const auto& [id, qtId] : m_timers) {
        if (qtId != event->timerId())
            continue;
        if (id == TIMER_REDRAW)
            redrawAroundNotice();
        else if (m_sequence)
            m_sequence->OnTimer(id);
        return;
    }
    QDialog::timerEvent(event);
}

void CMainDialog::openNotice()
{
    // Nothing opens without a notice address or while hidden.
    const std::string url = noticeUrl(m_deployment);
    if (url.empty() || !isVisible())
        return;
    NoticeModule* module = m_noticeModule ? m_noticeModule() : nullptr;
    if (!module)
        return; // the skin's background stays in the notice area
    // The view gets the address, the extra CA file converted from local 8-bit and the HTML
    // rectangle.
    m_notice = module->createView(
        this, {QString::fromStdString(url), QString::fromLocal8Bit(m_deployment.caFile.c_str()), m_rcHtml});
}

void CMainDialog::redrawAroundNotice()
{
    // Another window may have painted over ours without telling us; refresh all but the notice
    // view, which paints itself.
    if (isActiveWindow())
        return;
    const int w = width();
    const int h = height();
    const QRect& html = m_rcHtml;
    const int htmlBottom = html.top() + html.height();
    const int htmlRight = html.left() + html.width();
    // Four strips around the HTML rectangle: everything above, left of it, right of it, and
    // everything below.
    repaintNow(QRect(0, 0, w, html.top()));
    repaintNow(QRect(0, html.top(), html.left(), html.height()));
    repaintNow(QRect(htmlRight, html.top(), w - htmlRight, html.height()));
    repaintNow(QRect(0, htmlBottom, w, h - htmlBottom));
}

void CMainDialog::EndDialog(int result)
{
    done(result);
}

void CMainDialog::done(int result)
{
    // After this no tick can reach the sequence, whichever way the dialog ends.
    for (const auto& timer : m_timers)
        killTimer(timer.second);
    m_timers.clear();
    m_moving = false;
    // The notice view is deleted here rather than in closeEvent, so a refused close keeps the
    // page.
    if (m_notice)
        delete m_notice.data();
    QDialog::done(result);
}

void CMainDialog::OnCancel()
{
    // While packing runs the dialog stays open and only a message box owned by the dialog is
    // shown.
    if (m_packingRunning) {
        m_ui.messageBox(m_settings.msgFailedExitDuringPacking, m_settings.msgCaption,
                        MessageBoxOwner::MainDialog);
        return;
    }
    EndDialog(IDCANCEL);
}

void CMainDialog::OnOK()
{
    // Without a sequence the start button simply accepts the dialog.
    if (m_sequence)
        m_sequence->OnOK();
    else
        EndDialog(IDOK);
}

void CMainDialog::OnRepair()
{
    if (m_sequence)
        m_sequence->OnRepair();
}

void CMainDialog::reject()
{
    // Escape and other reject paths go through the same packing check as the close button.
    OnCancel();
}

void CMainDialog::closeEvent(QCloseEvent* event)
{
    // The close box of the task bar, Alt+F4: the same rules as the close button. The notice view
    // is only torn down once the dialog really ends, so a refused close keeps the page.
    event->ignore();
    // Close requests for a hidden window are ignored without a message.
    if (isVisible())
        OnCancel();
}

void CMainDialog::RunOnWindowThread(std::function<void()> task, bool wait)
{
    // On the window's thread the task runs at once, even with wait set; queuing it blocking from
    // this thread would wait on itself.
    if (QThread::currentThread() == thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(task),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void CMainDialog::paintEvent(QPaintEvent* event)
{
    // Only after OnInitDialog, so the notice is never asked for before the lists and status exist.
    if (m_initialised && !m_noticeAsked) {
        // The notice view's engine takes longer to load than the whole skin to paint: it is
        // loaded once this first picture of the window is on its way to the screen.
        m_noticeAsked = true;
        QMetaObject::invokeMethod(
            this, [this] { openNotice(); }, Qt::QueuedConnection);
    }
    // Every region painted so far is added to m_painted.
    m_painted += event->region();
    QPainter painter(this);
    for (const QRect& rect : event->region())
        painter.drawImage(rect, m_background, rect);
    // Overlays go on top of the background in a fixed order: start hover, close hover, repair
    // hover, then the checkmark.
    if (m_beginHoverShown && !m_beginHover.isNull())
        painter.drawImage(m_rcBegin.topLeft(), m_beginHover);
    if (m_closeHoverShown && !m_closeHover.isNull())
        painter.drawImage(m_rcClose.topLeft(), m_closeHover);
    if (m_repairHoverShown && !m_repairHover.isNull())
        painter.drawImage(m_rcRepair.topLeft(), m_repairHover);
    if (m_checkedShown && !m_checkedOverlay.isNull())
        painter.drawImage(m_rcCheckbox.topLeft(), m_checkedOverlay);
}

void CMainDialog::setHover(bool& shown, bool wanted, const QRect& rect)
{
    // Only a change triggers an update, so moving within a button causes no repaint.
    if (shown == wanted)
        return;
    shown = wanted;
    update(rect);
}

void CMainDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_moving && (event->buttons() & Qt::LeftButton)) {
        // While dragging the window follows the pointer, keeping the offset taken at the press.
        move(event->globalPos() - m_moveOffset);
        return;
    }
    const QPoint p = event->pos();
    setHover(m_closeHoverShown, m_rcClose.contains(p), m_rcClose);
    // Before the ready state the start and repair buttons never show hover, and since clicks need
    // the hover they cannot be pressed either.
    if (m_ready) {
        setHover(m_beginHoverShown, m_rcBegin.contains(p), m_rcBegin);
        setHover(m_repairHoverShown, m_rcRepair.contains(p), m_rcRepair);
    }
}

void CMainDialog::toggleWindowMode()
{
    m_settings.windowMode = !m_settings.windowMode;
    m_checkedShown = m_settings.windowMode;
    update(m_rcCheckbox);
}

void CMainDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint p = event->pos();
    // A click acts only where its hover image is shown, so the pointer must have moved onto the
    // button first; the checkbox needs no hover.
    if (m_ready && m_rcBegin.contains(p) && m_beginHoverShown)
        OnOK();
    else if (m_rcClose.contains(p) && m_closeHoverShown)
        OnCancel();
    else if (m_ready && m_rcRepair.contains(p) && m_repairHoverShown)
        OnRepair();
    else if (m_rcCheckbox.contains(p))
        toggleWindowMode();
    // Any press, on a control or not, also starts dragging the window.
    if (isVisible() && m_background.rect().contains(p)) {
        // The drag starts even when the press also hit a button.
        m_moving = true;
        m_moveOffset = event->globalPos() - pos();
    }
}

void CMainDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the left button ends the drag; other buttons leave it running.
    if (event->button() == Qt::LeftButton)
        m_moving = false;
    QDialog::mouseReleaseEvent(event);
}

void CMainDialog::onListActivated(CSkinComboBox* list, int index)
{
    if (list == m_resolutionList) {
        // The list index is stored as is and written out on the next save.
        m_settings.resolution = index;
    } else if (index >= 0 && index < kInterfaceCount) {
        // Indices outside the three entries leave imagePath unchanged.
        m_settings.imagePath = kInterfaceImagePaths[index];
    }
}

NoticeView* CMainDialog::noticeView() const
{
    // Null while no notice view has been created.
    return m_notice.data();
}
