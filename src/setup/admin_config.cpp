#include "setup/admin_config.h"

#include "setup/service_manager.h"

namespace norvex {
namespace {

constexpr const char* kAdminConfigOwner = "root:norvex";

// $1 target, $2 its directory, $3..$8 mktemp setfacl chmod cat ln rm. The text arrives on
// standard input. Publishing is a hard link, so an existing target is never replaced and
// the target never exists half-written. Whoever can write in the directory can swap the
// temporary name for a link to another file at any moment, so after its one look-up by
// name (which must find the file mktemp made: root's, no link, the same inode) the file
// is only reached through descriptor 3, /proc/self/fd/3 for the tools.
constexpr std::string_view kPublishScript =
    "if [ -z \"$3\" ] || [ -z \"$4\" ] || [ -z \"$5\" ] || [ -z \"$6\" ] || [ -z \"$7\" ] || "
    "[ -z \"$8\" ]; then echo 'mktemp, setfacl, chmod, cat, ln, and rm are required to create "
    "the admin configuration' >&2; exit 127; fi; "
    "temporary=$(\"$3\" \"$2/.norvex-setup.XXXXXX\") || exit; "
    "trap '\"$8\" -f -- \"$temporary\"' 0; trap 'exit 1' HUP INT TERM; "
    "exec 3< \"$temporary\" || exit; "
    "{ [ -O /proc/self/fd/3 ] && [ ! -L \"$temporary\" ] && [ \"$temporary\" -ef /proc/self/fd/3 ]; } || "
    "{ echo 'the temporary admin configuration file was replaced' >&2; exit 1; }; "
    "\"$4\" -b /proc/self/fd/3 || exit; "
    "\"$5\" 0600 /proc/self/fd/3 || exit; "
    "\"$6\" > /proc/self/fd/3 || exit; "
    "\"$5\" 0640 /proc/self/fd/3 || exit; "
    "\"$7\" -L -T -- /proc/self/fd/3 \"$1\" || { echo 'admin configuration already exists or could "
    "not be published' >&2; exit 1; }; "
    "exec 3<&-; "
    "\"$8\" -f -- \"$temporary\" || { echo 'admin configuration was published but temporary "
    "cleanup failed' >&2; exit 1; }; "
    "trap - 0 HUP INT TERM";

}  // namespace

std::string DefaultAdminConfigPath() { return "/etc/norvex/norvex-dir.d/console/admin.conf"; }

std::vector<std::string> SetupConfigPaths() { return {DefaultAdminConfigPath()}; }

std::string AdminConfigText(const std::string& password) {
  return "Console {\n"
         "  Name = admin\n"
         "  Password = \"" +
         password +
         "\"\n"
         "  Profile = \"webui-admin\"\n"
         "  TLS Enable = No\n"
         "}\n";
}

std::string_view AdminConfigPublishScript() { return kPublishScript; }

SetupCommand AdminConfigWriteCommand(const std::filesystem::path& path,
                                     std::shared_ptr<const CheckedDirectory> directory) {
  return InDirectory(
      SetupCommand{SetupTool::Sh,
                   {"-c", std::string(kPublishScript), kScriptName, path.filename().string(), "."},
                   {SetupTool::Mktemp, SetupTool::Setfacl, SetupTool::Chmod, SetupTool::Cat,
                    SetupTool::Ln, SetupTool::Rm},
                   {},
                   "admin configuration write script"},
      path.parent_path(), std::move(directory));
}

SetupCommand AdminConfigChownCommand(const std::filesystem::path& path,
                                     std::shared_ptr<const CheckedDirectory> directory) {
  // -h: a symbolic link swapped in at the path gets the group itself; its target never does.
  return InDirectory(ChownCommand({"-h", kAdminConfigOwner, path.filename().string()}),
                     path.parent_path(), std::move(directory));
}

SetupCommand DirectorRestartCommand() { return RestartCommand(kDirectorRestartUnit); }

SetupCommand AdminConfigRemoveCommand(const std::filesystem::path& path,
                                      std::shared_ptr<const CheckedDirectory> directory) {
  return InDirectory(RmCommand({"-f", path.filename().string()}), path.parent_path(),
                     std::move(directory));
}

std::string OverwriteRefusalMessage(const std::vector<std::string>& paths) {
  std::string message =
      "Refusing to continue because existing Norvex setup configuration would be overwritten:";
  for (const std::string& path : paths) message += " " + path;
  return message + ". Move or back up the file(s) and rerun norvex-setup.";
}

}  // namespace norvex
