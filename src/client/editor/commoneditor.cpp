// The editor camera shared by both content editors.
#include "commoneditor.h"

#include "run.h"

CommonEditor::CommonEditor(GameManager* manager) : Scene(manager)
{ }

void CommonEditor::on_start()
{
    manager->set_normal_mouse();
    manager->set_display_size(-1, -1);
    manager->resize(1024, 768);
}

void CommonEditor::on_end()
{
    // The window keeps its size; only the mouse scaling comes back.
    manager->set_display_size(800, 600);
}

void CommonEditor::update(float)
{ }
