#pragma once

namespace velmora::app {

// What a model knows of a list it holds. A list that was never read, or whose
// last read failed, is not known to be empty: a screen says that it could not
// open it rather than show an empty heading.
enum class ListRead {
    notYet,
    read,
    failed,
};

} // namespace velmora::app
