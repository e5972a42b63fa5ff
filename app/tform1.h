#pragma once

#include "ui_tform1.h"

#include <QWidget>

#include <functional>

class Dialogs;

// The program's one window. Its controls are the program's working memory: the lists and the
// fields hold what one step hands to the next. Each handler reads the controls, calls one
// function of the core, and writes the results back.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);

    Ui::TForm1 ui;

public slots:
    void FormCreate();
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void Button7Click();
    void ComboBox2Change();
    void ListBox1DblClick();
    void RadioButton1Change();
    void RadioButton2Change();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpWindow();
    void setUpPictures();
    void growControlsToFitTheirTexts();
    void connectHandlers();
    // Runs a handler; an error it raises ends it there and shows in the error box, so no error
    // ever reaches Qt's event loop.
    void guarded(const std::function<void()>& handler);

    Dialogs& dialogs;
    bool FirstActivation = true;
};
