#pragma once

// Host chain effectors as plain limb nodes under the last bone of their chains, with their
// animation plotted frame by frame relative to that bone.
class DuzuviRdkManager;
class KVizSdkManager;
class OptionSets;
class PluginNodeList;

void PlotEffectors(const PluginNodeList& nodes, DuzuviRdkManager& manager);
// The same with the option store given apart (the filters are made through the manager).
void PlotEffectors(const PluginNodeList& nodes, KVizSdkManager& manager, OptionSets& options);
