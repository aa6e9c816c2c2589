// The stations of a simulated bus, found by their address. Station is a
// line's own state with an `address` member.
#pragma once

#include <cstdint>
#include <vector>

namespace orvi::sim {

template <class Station>
class Stations : public std::vector<Station> {
public:
    // One station per address, each made by make(address).
    template <class Make>
    void reset(const std::vector<uint8_t>& addresses, Make make) {
        this->clear();
        for (uint8_t a : addresses) this->push_back(make(a));
    }
    Station* find(uint8_t address) {
        const int i = indexOf(address);
        return i < 0 ? nullptr : &(*this)[static_cast<size_t>(i)];
    }
    // The first station with that address, or -1.
    int indexOf(uint8_t address) const {
        for (size_t i = 0; i < this->size(); ++i)
            if ((*this)[i].address == address) return static_cast<int>(i);
        return -1;
    }
    // A copy of the station, or a default one when there is none.
    Station copyOf(uint8_t address) const {
        const int i = indexOf(address);
        return i < 0 ? Station{} : (*this)[static_cast<size_t>(i)];
    }
    std::vector<uint8_t> addresses() const {
        std::vector<uint8_t> v;
        for (const Station& s : *this) v.push_back(s.address);
        return v;
    }
};

}  // namespace orvi::sim
