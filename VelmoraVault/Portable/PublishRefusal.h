#pragma once

namespace velmora {

struct PublishResult;

// Throws the refusal the person reads when the directory refused the version
// or the list changed meanwhile; returns for an applied or held version.
void refuseUnlessTaken(const PublishResult& result);

} // namespace velmora
