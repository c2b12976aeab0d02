// The launcher's only window: a skinned dialog without caption bar. Every control, text and
// progress cell is drawn into one background image that is painted as a whole; the notice view
// and the two skinned lists sit on top of it. The patch sequence it hosts drives it through
// PatchRunWindow and receives its timers and the start button through DialogSequence.
#pragma once

#include "launcher/DeploymentSettings.h"
#include "launcher/LauncherUi.h"
#include "launcher/PatchRunWindow.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>
#include <memory>

class CSkinComboBox;
class LauncherSettings;
class NoticeModule;
class NoticeView;

class CMainDialog : public QDialog, public PatchRunWindow
{
public:
    // Composes the skin and prepares the window (sized to the background, label and title drawn,
    // redraw timer armed). The settings and the user interface must outlive the dialog;
    // `deployment` (from prepareRun) names the notice page.
    CMainDialog(LauncherSettings& settings, const DeploymentSettings& deployment, LauncherUi& ui,
                QWidget* parent = nullptr);
    ~CMainDialog() override;

    // The window takes ownership of the sequence it hosts.
    void setSequence(std::unique_ptr<DialogSequence> sequence);

    // Caption, lists, first status text. Runs once, when the window is first shown, unless called
    // earlier. The notice view follows once the window has painted.
    bool OnInitDialog();
    // Shows the window modally and returns how it ended.
    int DoModal();

    // PatchRunWindow
    void SetStatusText(const std::string& text) override;
    void DrawTitle() override;
    void SetProgress(float ratio, bool fullRedraw = false) override;
    void PostProgress(float ratio) override;
    void SetReady() override;
    bool IsReady() const override { return m_ready; }
    void SetPackingRunning(bool running) override { m_packingRunning = running; }
    bool IsPackingRunning() const override { return m_packingRunning; }
    void SetTimer(int id, unsigned milliseconds) override;
    void KillTimer(int id) override;
    void EndDialog(int result) override;
    void OnCancel() override;
    void RunOnWindowThread(std::function<void()> task, bool wait) override;

    // The start button in the ready state: the sequence starts the client.
    void OnOK();
    // The repair button in the ready state: the sequence repairs the installation.
    void OnRepair();

    // What the window is made of, for callers that inspect it.
    const QImage& background() const { return m_background; }
    CSkinComboBox* resolutionList() const { return m_resolutionList; }
    CSkinComboBox* interfaceList() const { return m_interfaceList; }
    NoticeView* noticeView() const;
    // Where the notice view's engine comes from; by default the module beside the executable,
    // loaded once the window has first painted and only when the deployment names a page.
    void setNoticeModuleSource(std::function<NoticeModule*()> source) { m_noticeModule = std::move(source); }
    bool checkedOverlayShown() const { return m_checkedShown; }
    bool beginHoverShown() const { return m_beginHoverShown; }
    bool closeHoverShown() const { return m_closeHoverShown; }
    QRect beginRect() const { return m_rcBegin; }
    QRect closeRect() const { return m_rcClose; }
    // The repair button, when the skin has one (empty otherwise).
    QRect repairRect() const { return m_rcRepair; }
    bool repairHoverShown() const { return m_repairHoverShown; }
    QRect checkboxRect() const { return m_rcCheckbox; }
    QRect progressRect() const { return m_rcProgress; }

    // Everything painted since the last clear: shows that only changed rectangles are repainted.
    QRegion paintedRegion() const { return m_painted; }
    void clearPaintedRegion() { m_painted = QRegion(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    void saveStageShot(const char* stage);
    void composeSkin();
    void createWindow();
    void placeList(CSkinComboBox& list, const QRect& rect);
    void onListActivated(CSkinComboBox* list, int index);
    void setHover(bool& shown, bool wanted, const QRect& rect);
    void toggleWindowMode();
    void openNotice();
    void redrawAroundNotice();
    // Invalidate and update at once (the thread may be held by a transfer right after).
    void repaintNow(const QRect& rect);

    LauncherSettings& m_settings;
    DeploymentSettings m_deployment;
    LauncherUi& m_ui;
    std::unique_ptr<DialogSequence> m_sequence;
    int m_stageShots = 0;

    QImage m_background;
    // A text line the window redraws (status, title): the background as it is before any text of
    // the line is drawn, and the box its last text covered. A new text first erases the line's
    // area and that whole box (a font taller than the area or a text wider than it reaches beyond
    // the area), and is shown over both.
    struct TextLine
    {
        QImage underlay;
        QRect box;
    };
    void replaceText(TextLine& line, const QRect& area, const std::string& text, QPoint bottomLeft,
                     const QColor& color);
    TextLine m_status;
    TextLine m_title;
    QImage m_checkedOverlay;
    QImage m_beginUp;
    QImage m_beginHover;
    QImage m_closeHover;
    QImage m_repairUp;
    QImage m_repairHover;
    QImage m_progressBar;
    QImage m_progressCell;

    QRect m_rcStatus, m_rcTitle, m_rcCheckbox, m_rcBegin, m_rcClose, m_rcProgress, m_rcHtml;
    QRect m_rcRepair;

    CSkinComboBox* m_resolutionList = nullptr;
    CSkinComboBox* m_interfaceList = nullptr;
    QPointer<NoticeView> m_notice;
    std::function<NoticeModule*()> m_noticeModule;
    bool m_noticeAsked = false;

    bool m_checkedShown = false;
    bool m_beginHoverShown = false;
    bool m_closeHoverShown = false;
    bool m_repairHoverShown = false;
    bool m_ready = false;
    bool m_packingRunning = false;
    bool m_initialised = false;

    float m_previousProgress = 0.0f;
    bool m_progressGeometryKnown = false;
    int m_progressStep = 1;
    int m_progressSpan = 0;
    int m_progressLastX = 0;
    int m_cellTop = 0;

    // Dragging the window by any free point.
    bool m_moving = false;
    QPoint m_moveOffset;

    std::map<int, int> m_timers; // dialog timer id -> Qt timer id
    QRegion m_painted;
};
