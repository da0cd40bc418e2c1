"""One run of main_features_extraction in a folder of its own, and the parameter files it reads.

Each writer puts its file into the run folder and returns its path; run_command starts the program
with that folder as working and batch folder and fails on a non-zero exit status.
"""
import os
import re
import subprocess
from xml.sax.saxutils import escape


def switch(on):
    return "OK" if on else "NotOK"


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    return path


def argument_file(folder, tokens):
    """Argument file of the ratio, min-and-max and texture commands: a title, then one token a line."""
    return write_text(os.path.join(folder, "arguments.txt"), "\n".join(["snakemake"] + tokens) + "\n")


def list_file(folder, files):
    listing = "".join(os.path.abspath(f) + "\n" for f in files)
    return write_text(os.path.join(folder, "stack_list.txt"), listing)


def temporal_file(folder, files, keys):
    """Parameter file of the temporal command: the input list, then KEYS (True and False as switches)."""
    items = "".join(f'        <ValueString ID = "{i}">{escape(os.path.abspath(f))}</ValueString>\n'
                    for i, f in enumerate(files))
    lines = "".join(f"    <{k}>{escape(switch(v) if isinstance(v, bool) else str(v))}</{k}>\n"
                    for k, v in dict(keys, TellurixEnvironment="IDL_ENVI_ENV").items())
    return write_text(os.path.join(folder, "temporal.xml"),
                      '<?xml version="1.0" ?>\n<HEADER_INFO>\n  <MAIN_CMD>\n    <input_file_list>\n'
                      f'      <VectorString NumberOfElements = "{len(files)}">\n{items}'
                      "      </VectorString>\n    </input_file_list>\n"
                      f"{lines}  </MAIN_CMD>\n</HEADER_INFO>\n")


def coherence_file(folder, template, values):
    """The template's parameter file with VALUES in place of its keys; each key must be there once."""
    with open(template) as source:
        text = source.read()
    for key, value in values.items():
        text, count = re.subn(rf"<{key}>[^<]*</{key}>", lambda _: f"<{key}>{escape(value)}</{key}>", text)
        if count != 1:
            raise ValueError(f"{template}: <{key}> found {count} times, expected once")
    return write_text(os.path.join(folder, "coherence.xml"), text)


def run_command(program, command, parameter_file, folder, log, env):
    """Runs COMMAND#PARAMETER_FILE with FOLDER as working and batch folder and ENV added to the
    environment. The log gets the program's output and, on failure, its exit status and error file."""
    for stale in ("Process.working_error", "Process.working_tmp"):  # a previous failure's status
        if os.path.exists(os.path.join(folder, stale)):
            os.remove(os.path.join(folder, stale))
    write_text(os.path.join(folder, "Process.working"), "0\nsnakemake\n")
    env = dict(os.environ, **env, TELLURIX_WORKING_DIR=folder, TELLURIX_BATCH_DIR=folder)
    with open(log, "w") as out:
        status = subprocess.run([program, f"{command}#{parameter_file}"], cwd=folder, env=env,
                                stdout=out, stderr=subprocess.STDOUT).returncode
        if status != 0:
            error_file = os.path.join(folder, "Process.working_error")
            out.write(f"\n{command} ended with exit status {status}; {error_file}:\n")
            out.write(open(error_file).read() if os.path.exists(error_file) else "(no error file)\n")
    if status != 0:
        raise RuntimeError(f"{command} failed with exit status {status}, see {log}")
