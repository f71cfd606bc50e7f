// Knowledge extraction is not built yet: the catch-up keeps its once-per-window
// rule and asks the backend nothing.
let started = false;
export async function runBrainCatchUp(): Promise<void> {
  if (started) return;
  started = true;
}
