/*
 * Remembers by device number which features were found present or missing, in one table behind one
 * lock; what nobody has learned reads as Unknown.
 */
#include "filesystems_p.h"

#include "systemcalls.h"

#include <array>
#include <map>
#include <mutex>

namespace safefile {
namespace {

// FlushAsWhole must stay the last Feature: one added behind it would index past the array.
constexpr int Features = int(Feature::FlushAsWhole) + 1;

struct Record {
    std::mutex lock;
    std::map<dev_t, std::array<Offer, Features>> offers;
};

Record& record()
{
    static Record r;
    return r;
}

} // namespace

Offer offered(dev_t device, Feature feature)
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto known = r.offers.find(device);
    return known == r.offers.end() ? Offer::Unknown : known->second[size_t(feature)];
}

void learned(dev_t device, Feature feature, bool offers)
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.lock);
    // A new device starts with zeroed entries, which is Unknown; a known one keeps its other
    // findings.
    auto& offersOfDevice = r.offers.try_emplace(device).first->second;
    offersOfDevice[size_t(feature)] = offers ? Offer::Yes : Offer::No;
}

void forgetFileSystems()
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.lock);
    r.offers.clear();
}

} // namespace safefile
