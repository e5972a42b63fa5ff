#pragma once

#include "dialogs.h"
#include "safefile.h"

#include <QHash>
#include <QMargins>

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QSettings;
class QListWidget;
class QScrollArea;
class ImportThread;
class WindowBatchView;
struct BatchLists;
struct BatchReport;
struct BatchSettings;
class BatchView;

namespace Ui {
class TForm1;
}

// The program's one window. Its controls are the program's working memory: the lists and the
// fields hold what one step hands to the next. Each handler reads the controls, calls one
// function of the core, and writes the results back.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

public slots:
    void FormCreate();
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void ListBox1DblClick();
    void RadioButton1Change();
    void RadioButton2Change();

public:
    // What the window remembers from one start to the next: its place and size, the drive, the
    // resolution, and the folders the folder dialogs open in. Nothing stored leaves the starting
    // values; a place off today's screens is brought back onto it.
    void restoreSettings(const QSettings& settings);
    void saveSettings(QSettings& settings) const;

    // From "Excecute" until its closing report is read: the import goes on beside the event
    // loop, its songs on a thread of their own.
    bool importing() const { return importUnderWay; }

    // Whether a volume is a stick of its own; the system's answer unless set.
    std::function<bool(const QString& volumeRoot)> isOwnStick;

    // The folder dialogs keep where they open and what was chosen for as long as the window.
    FolderDialogState SelectDirectoryDialog1; // pictures
    FolderDialogState SelectDirectoryDialog2; // songs

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpWindow();
    void growWithTheFont();
    void fitIntoScreen();
    // Scrolls the form so that the control that holds the focus shows whole, with its label.
    void showWhole(QWidget* focused);
    QMargins frameMargins() const;
    int scrollBarWidth() const;
    void nameControls();
    void setUpPictures();
    void growControlsToFitTheirTexts();
    void showExample(bool xgWorks);
    void connectHandlers();
    // Runs a handler; an error it raises ends it there and shows in the error box, so no error
    // ever reaches Qt's event loop.
    void guarded(const std::function<void()>& handler);

    // Starts an import on its thread with the controls closed to input; once it has ended, the
    // controls are open again and ended gets its report.
    void runBatch(std::function<BatchReport(BatchView& view)> run,
                  std::function<void(const BatchReport&)> ended);
    // After the first run: offers the songs it left for want of a time signature their picture
    // at their start, then says how the import ended.
    void offerPicturesAtStart(const std::shared_ptr<BatchLists>& lists,
                              const BatchSettings& settings, const BatchReport& report);
    // Shows how an import ended, after what done says; a window closed during it closes now.
    void closeImport(const BatchReport& report, const QString& done = QString());

    // Lists the chosen folder; songsFound, when given, gets how each file was found.
    void listFolder(QLineEdit* field, FolderDialogState& dialog, const QString& mask,
                    QListWidget* list, QHash<QString, FoundAs>* found = nullptr);

    // The controls, from the Designer file; tests find them by their object names.
    std::unique_ptr<Ui::TForm1> ui;
    QScrollArea* scroller = nullptr; // holds the form, which scrolls on a small screen
    Dialogs& dialogs;
    bool FirstActivation = true;
    bool importUnderWay = false; // from "Excecute" to the closing report
    // The window was closed during an import, and the user answered Yes to stopping it.
    bool closeRequested = false;
    bool askingToStop = false;
    QMargins fittedMargins;             // the frame the window was last fitted with
    int songsDone = 0, songsTotal = 0;  // how far the import is
    QHash<QString, FoundAs> songsFound; // how the MIDI list's songs were found
    QString shownPicture;               // the picture whose commands the fields show, or empty
    // The import's view on the window, and the thread it runs on, which goes first.
    std::unique_ptr<WindowBatchView> importView;
    std::unique_ptr<ImportThread> importThread;

    friend class WindowBatchView;
};
