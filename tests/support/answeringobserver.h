#pragma once

#include "observer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Answers a run's questions as told and remembers what the run asked, said and how far it got.
class AnsweringObserver final : public RunObserver
{
public:
    explicit AnsweringObserver(bool answer = false) : answering([answer](const Question&) {
        return answer;
    })
    {}
    // answer runs while the question waits, as a user who does something meanwhile would.
    explicit AnsweringObserver(std::function<bool(const Question&)> answer)
        : answering(std::move(answer))
    {}

    QList<Question> asked;
    QStringList messages;
    QStringList steps; // "done of total: current", one a step

    void progress(int done, int total, const QString& current) override
    {
        steps << QStringLiteral("%1 of %2: %3").arg(done).arg(total).arg(current);
    }
    void message(const QString& text) override { messages << text; }
    bool ask(const Question& question) override
    {
        asked << question;
        return answering(question);
    }

private:
    std::function<bool(const Question&)> answering;
};
