/*
 * Looks up the controls of a window once and keeps typed pointers to them. Controls calls control
 * for each member while it is built, so a missing or differently typed control stops the test
 * right there and no member is ever null. The pointers own nothing and must not be used after the
 * window's controls are deleted.
 */
#pragma once

// The window's controls, found by their object names as a user's tools would find them, so
// that the tests need nothing of the window's insides.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

template <typename T> T* control(const QWidget& form, const char* name)
{
    // The search goes through all descendants, and both the name and the type must match.
    T* found = form.findChild<T*>(QLatin1String(name));
    // qFatal ends the process, so callers need no null check.
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// The macro uses one word as both member and object name, so the two cannot drift apart. A pointer
// added below without its MSB_CONTROL entry would stay uninitialised.
struct Controls {
    explicit Controls(const QWidget& form)
#define MSB_CONTROL(type, name) name(control<type>(form, #name))
        : MSB_CONTROL(QPushButton, Button1), MSB_CONTROL(QPushButton, Button2),
          MSB_CONTROL(QPushButton, Button3), MSB_CONTROL(QPushButton, Button4),
          MSB_CONTROL(QPushButton, Button5), MSB_CONTROL(QPushButton, Button6),
          MSB_CONTROL(QPushButton, Button7), MSB_CONTROL(QCheckBox, CheckBox1),
          MSB_CONTROL(QCheckBox, CheckBox2), MSB_CONTROL(QWidget, ClientArea),
          MSB_CONTROL(QComboBox, ComboBox1), MSB_CONTROL(QComboBox, ComboBox2),
          MSB_CONTROL(QLineEdit, Edit1), MSB_CONTROL(QLineEdit, Edit2),
          MSB_CONTROL(QLineEdit, Edit3), MSB_CONTROL(QLineEdit, Edit4),
          MSB_CONTROL(QLineEdit, Edit5), MSB_CONTROL(QLineEdit, Edit6),
          MSB_CONTROL(QLineEdit, Edit7), MSB_CONTROL(QLineEdit, Edit8),
          MSB_CONTROL(QGroupBox, GroupBox1), MSB_CONTROL(QLabel, Image1),
          MSB_CONTROL(QLabel, Image2), MSB_CONTROL(QLabel, Image3),
          MSB_CONTROL(QListWidget, ListBox1), MSB_CONTROL(QListWidget, ListBox2),
          MSB_CONTROL(QListWidget, ListBox3), MSB_CONTROL(QListWidget, ListBox5),
          MSB_CONTROL(QProgressBar, ProgressBar1), MSB_CONTROL(QRadioButton, RadioButton1),
          MSB_CONTROL(QRadioButton, RadioButton2)
#undef MSB_CONTROL
    {}

    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7;
    QCheckBox *CheckBox1, *CheckBox2;
    QWidget* ClientArea;
    QComboBox *ComboBox1, *ComboBox2;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;
    QGroupBox* GroupBox1;
    QLabel *Image1, *Image2, *Image3;
    QListWidget *ListBox1, *ListBox2, *ListBox3, *ListBox5;
    QProgressBar* ProgressBar1;
    QRadioButton *RadioButton1, *RadioButton2;
};
