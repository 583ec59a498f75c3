#pragma once

// Commands the interface needs besides the engine's own: its key-value storage and the version.
//   storage_get_all  {}                               -> {key: value, ...}
//   storage_set      {key: string, value: string}     -> null
//   storage_remove   {key: string}                    -> null
//   app_version      {}                               -> "x.y.z"

#include "app/storage/storage.hpp"
#include "engine/core/command_table.hpp"

namespace brimlet {

// `storage` must outlive the table's use.
void register_interface_services(CommandTable& table, Storage& storage);

const char* app_version();

}  // namespace brimlet
