#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Asked once before files that exist already are replaced: those files (a target may stand
// twice) and how many files the run makes in all. True: replace them.
using ConfirmReplace = std::function<bool(const QStringList& existing, int total)>;
