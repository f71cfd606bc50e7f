/*
 * Turns service results into JSON objects. nlohmann::json finds these overloads by
 * argument-dependent lookup, so they must stay in the namespace of their types.
 */
#include "app/services.h"

namespace pendro {

void to_json(nlohmann::json& j, const RecordingStarted& v) {
    // Every inner pair starts with a string, which is what makes nlohmann build an object here
    // instead of an array.
    j = {{"sample_rate", v.sample_rate},
         {"channels", v.channels},
         {"started_at_unix_ms", v.started_at_unix_ms},
         {"system_audio", v.system_audio}};
}

void to_json(nlohmann::json& j, const RecordingStopped& v) {
    j = {{"duration_seconds", v.duration_seconds}, {"channels", v.channels}};
}

void to_json(nlohmann::json& j, const AudioDevice& v) { j = {{"name", v.name}, {"is_default", v.is_default}}; }

void to_json(nlohmann::json& j, const ControlServerInfo& v) { j = {{"port", v.port}, {"token", v.token}}; }

void to_json(nlohmann::json& j, const OAuthFlowStart& v) {
    j = {{"provider", v.provider}, {"redirect_uri", v.redirect_uri}, {"state", v.state}};
}

}  // namespace pendro
