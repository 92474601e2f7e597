/*
 * A wrapper that owns the real store and logs each write to a list owned by the caller; reads pass
 * straight through and leave no entry.
 */
#pragma once

#include "services/preferences.h"

#include <QStringList>
#include <memory>

namespace ruvanta::testing {

// Writes every change to a journal, then passes it on to the real store.
class JournalingPreferences : public Preferences {
public:
    // The journal is borrowed and must outlive this object, while the store is taken over.
    JournalingPreferences(std::unique_ptr<Preferences> store, QStringList* journal)
        : m_store(std::move(store))
        , m_journal(journal) {}

    std::optional<QString> string(const QString& key) const override { return m_store->string(key); }
    std::optional<bool> boolean(const QString& key) const override { return m_store->boolean(key); }
    bool contains(const QString& key) const override { return m_store->contains(key); }
    void setString(const QString& key, const QString& value) override {
        // The two-argument arg() fills both places in one pass, so a "%1" inside a key or value
        // stays as it is. Key "a" with value "b" gives "string a=b".
        m_journal->append(QStringLiteral("string %1=%2").arg(key, value));
        m_store->setString(key, value);
    }
    void setBool(const QString& key, bool value) override {
        m_journal->append(
            QStringLiteral("bool %1=%2").arg(key, value ? QStringLiteral("true") : QStringLiteral("false")));
        m_store->setBool(key, value);
    }
    void clear() override {
        m_journal->append(QStringLiteral("clear"));
        m_store->clear();
    }

private:
    std::unique_ptr<Preferences> m_store;
    QStringList* m_journal;
};

} // namespace ruvanta::testing
