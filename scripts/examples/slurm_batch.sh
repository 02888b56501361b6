#!/bin/bash
# A Slurm job array that turns a folder of data files into a web page and an
# MP4 video each, one array task per file. Submit it with as many tasks as
# there are files:
#   n=$(ls DATA_DIR/*.lum | wc -l)
#   sbatch --array=0-$((n - 1)) scripts/examples/slurm_batch.sh DATA_DIR OUT_DIR
# Task i writes OUT_DIR/NAME/index.html and OUT_DIR/NAME.mp4 for the i-th file
# in name order; a file that cannot be read fails its task only (sacct shows
# which). LUMTOOL names another lumtool than the one on PATH.
#SBATCH --job-name=lumtool-batch
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=00:30:00
#SBATCH --output=lumtool-batch-%A_%a.log
set -euo pipefail
export LC_ALL=C # every task sorts the names alike
usage="usage: slurm_batch.sh DATA_DIR OUT_DIR"
data=${1:?$usage}
out=${2:?$usage}
lumtool=${LUMTOOL:-lumtool}
shopt -s nullglob
files=("$data"/*.lum)
task=${SLURM_ARRAY_TASK_ID:?not run as a task of a job array (sbatch --array)}
((task < ${#files[@]})) || {
  echo "task $task: $data holds only ${#files[@]} data files" >&2
  exit 1
}
file=${files[task]}
name=$(basename "$file" .lum)
mkdir -p "$out"
"$lumtool" web "$file" "$out/$name"
"$lumtool" animate "$file" "$out/$name.mp4"
