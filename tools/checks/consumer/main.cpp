// A program of a user of the installed SDK: builds a small scene and reads it back.
#include <cstdio>
#include <cstring>

#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

int main() {
    auto* manager = new KVizSdkManager;
    KVizScene* scene = manager->CreateKVizScene();
    KVizNode* node = manager->CreateKVizNode("Cube");
    KVizMesh* mesh = manager->CreateKVizMesh("CubeMesh");
    if (!scene || !node || !mesh || !node->ConnectSrcObject(mesh)) return 1;
    if (manager->FindKVizNode("Cube") != node) return 2;
    if (std::strcmp(node->GetName(), "Cube") != 0) return 3;
    const int count = manager->GetObjectCount();
    manager->Destroy();
    std::printf("consumer: %d objects made and found\n", count);
    return 0;
}
