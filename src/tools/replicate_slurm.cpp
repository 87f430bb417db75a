// Writing the job array script of a replicate study and submitting it to Slurm.
#include "tools/replicate_slurm.h"

#include "tools/replicate_process.h"

namespace kr::replicate {

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string array_ranges(const std::vector<uint32_t>& todo) {
    std::string out;
    for (size_t i = 0; i < todo.size();) {
        size_t j = i;
        while (j + 1 < todo.size() && todo[j + 1] == todo[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += std::to_string(todo[i]);
        if (j > i) out += "-" + std::to_string(todo[j]);
        i = j + 1;
    }
    return out;
}

std::string sbatch_script(const run_setup& setup, const std::string& study_name, const std::vector<uint32_t>& todo,
                          unsigned limit, const std::vector<std::string>& options) {
    std::string s = "#!/bin/sh\n";
    s += "# kinroll-replicate: the replicates of " + study_name + " as a Slurm job array, one replicate a task.\n";
    s += "# Each task runs one replicate exactly as a local run does; the results are in replicates.tsv.\n";
    s += "# Submitted from this script's folder: sbatch --wait " + std::string(sbatch_name) + "\n";
    s += "#SBATCH --job-name=kinroll-replicate\n";
    s += "#SBATCH --array=" + array_ranges(todo) + (limit > 0 ? "%" + std::to_string(limit) : std::string()) + "\n";
    s += "#SBATCH --ntasks=1\n";
    s += "#SBATCH --output=slurm-%A_%a.out\n";
    for (const std::string& o : options) s += "#SBATCH " + o + "\n";
    s += "exec " + shell_quoted(setup.self) + " --run-one \"$SLURM_ARRAY_TASK_ID\" " + shell_quoted(setup.dir);
    if (!setup.then.empty()) s += " --then " + shell_quoted(setup.then);
    s += "\n";
    return s;
}

int submit_and_wait(const run_setup& setup, const std::vector<uint32_t>& todo, const std::vector<replicate_row>& rows) {
    child_setup c;
    c.argv = {"/usr/bin/env", "sbatch", "--wait", sbatch_name};
    c.folder = setup.dir;
    const pid_t pid = start_child(c);
    if (pid < 0) return 127;
    return wait_with_progress(setup, pid, todo, rows);
}

}  // namespace kr::replicate
