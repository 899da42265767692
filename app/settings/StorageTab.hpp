#pragma once

#include "core/store/CacheClear.hpp"

#include <QString>
#include <QWidget>

class QFormLayout;
class QLabel;
class QPushButton;

namespace hollowmere {

class AppModel;
class Preferences;

// The Storage tab: the history's limits, the cache of copied files and images with its three
// clearing commands, and the history's size with the commands on the whole of it.
class StorageTab : public QWidget {
    Q_OBJECT

  public:
    StorageTab(AppModel& model, Preferences& prefs, QWidget* parent = nullptr);

    // The three clearing commands as the model is handed them: the request and the words that
    // complete its question.
    struct Clearing {
        CacheClear request;
        QString description;
    };
    static Clearing clearOlder(const Preferences& prefs);
    static Clearing clearLarger(const Preferences& prefs);
    static Clearing clearAll(const Preferences& prefs);

    // "day" for 1, else "days".
    static QString dayUnit(std::int64_t days);

    QPushButton* clearOlderButton() const { return clearOlder_; }
    QPushButton* clearLargerButton() const { return clearLarger_; }
    QPushButton* clearAllButton() const { return clearAll_; }
    QLabel* cacheFigures() const { return cacheFigures_; }
    QLabel* storedFigures() const { return storedFigures_; }

  private:
    void showRows();
    void showFigures();

    AppModel& model_;
    Preferences& prefs_;
    QFormLayout* limits_;
    QFormLayout* cache_;
    QWidget* maximumRow_;
    QWidget* keepForRow_;
    QWidget* copyLimitRow_;
    QLabel* dayUnit_;
    QLabel* cacheFigures_;
    QLabel* storedFigures_;
    QPushButton* clearOlder_;
    QPushButton* clearLarger_;
    QPushButton* clearAll_;
};

} // namespace hollowmere
