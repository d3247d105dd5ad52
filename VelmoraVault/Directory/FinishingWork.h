#pragma once

namespace velmora::VelmoraHTTP {

// Held by work that changes what the directory holds and then what this
// computer keeps (a new mark registered and its record saved, say), from
// just before its first change is sent until this computer has kept the
// outcome. The end of the program does not cut the requests of the thread
// that holds it: the work finishes, or is cut only by finishThenCut. Made
// once the program is ending, it throws URLError::cancelled instead, so that
// work that has not yet changed anything stops before it does. Held on the
// thread that sends the work's requests, and only there.
class Finishing {
public:
    Finishing();
    ~Finishing();
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;
};

// For the end of the program, after VelmoraHTTP::endAll: waits up to
// `seconds` for every Finishing to end, then cuts the requests of whatever
// still holds one (they end with URLError::cancelled, and later ones are
// refused). True when nothing was left to cut.
bool finishThenCut(double seconds);

} // namespace velmora::VelmoraHTTP
