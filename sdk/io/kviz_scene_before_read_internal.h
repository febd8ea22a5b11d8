#pragma once
// What a read that adds to a scene may change of it, kept before the read so that a read that
// fails puts the scene back as it was: the objects it held and their names (the read's own
// objects are destroyed), the root's takes, the take records and current take, the ambient light, the axis
// system and unit, and the producer cameras' background colours. Keeping allocates and throws
// std::bad_alloc, the scene untouched; putting back allocates nothing.
#include <memory>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "scene/kviz_axis_system.h"
#include "scene/kviz_scene_settings.h"

class KVizObject;
class KVizScene;
class KVizTakeRecord;

class KVizSceneBeforeRead {
public:
    explicit KVizSceneBeforeRead(KVizScene& scene);
    KVizSceneBeforeRead(const KVizSceneBeforeRead&) = delete;
    KVizSceneBeforeRead& operator=(const KVizSceneBeforeRead&) = delete;

    void PutBack() noexcept;

private:
    void RemoveAdded() noexcept;
    void RemoveAddedRootChildren() noexcept;
    void PutBackNames() noexcept;
    void PutBackValues();

    KVizScene& mScene;
    // Sorted, for look-ups while the read's objects are found among the scene's.
    std::vector<KVizObject*> mObjects;
    // Their names, in the same order: a read may rename the scene's objects (COLLADA's names).
    std::vector<KString> mNames;
    // The root's children, sorted: a node the read hung below the root may not have joined the
    // scene when memory ran out.
    std::vector<KVizObject*> mRootChildren;
    int mRootTakes = 0;
    std::vector<std::unique_ptr<KVizTakeRecord>> mTakes;
    KString mCurrentTake;
    KVizColorRGBA mAmbient;
    bool mHasGlobalSettings = false;
    KVizAxisSystem mAxes{2, 2, 0};
    KVizUnitScale mUnit;
    KVizColorRGBA mBackgrounds[KVizSceneCameraSettings::eProducerCount];
};
