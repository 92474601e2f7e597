#pragma once

#include <QRandomGenerator>

namespace ruvanta {

// Uniform doubles in [0, 1). A service so that tests can choose the draws.
class Random {
public:
    virtual ~Random() = default;
    virtual double uniform() = 0;
};

// Seeded from the system: every run of the application draws a different series.
class SystemRandom : public Random {
public:
    double uniform() override { return m_generator.generateDouble(); }

private:
    QRandomGenerator m_generator = QRandomGenerator::securelySeeded();
};

} // namespace ruvanta
