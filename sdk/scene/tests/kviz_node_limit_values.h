#pragma once
// A node's limits as numbers and a three-number vector maker, for tests that compare the limit
// state of nodes built different ways.
#include <vector>

#include "scene/kviz_node_internal.h"

// Every value of the three limit blocks, as the node's limit set reads them.
inline std::vector<double> KVizLimitValues(KVizNode& node) {
    std::vector<double> out;
    KVizNodeLimitSet& set = node.GetLimits();
    out.push_back(set.GetTranslationLimitActive());
    out.push_back(set.GetRotationLimitActive());
    out.push_back(set.GetScalingLimitActive());
    for (int kind = 0; kind < 3; ++kind) {
        const KVizLimits& limits = *set.GetLimits(kind);
        bool on[6] = {};
        limits.GetLimitMinActive(on[0], on[1], on[2]);
        limits.GetLimitMaxActive(on[3], on[4], on[5]);
        out.insert(out.end(), on, on + 6);
        for (const KVizVec4& v : {limits.GetLimitMin(), limits.GetLimitMax()}) {
            out.insert(out.end(), {v[0], v[1], v[2], v[3]});
        }
    }
    return out;
}

inline KgeTVector KVizTestVector(double x, double y, double z) {
    KgeTVector v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}
