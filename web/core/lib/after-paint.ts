// Work that must not hold a frame: it runs in a task after the next frame is painted.

/** Runs `run` once the next frame has been painted; the returned function cancels it. */
export function afterNextPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * Runs `slice` after the next paint, then again and again in tasks of their own until it answers true (done),
 * so long work holds no frame; the returned function stops it.
 */
export function slicesAfterPaint(slice: () => boolean): () => void {
  let stopped = false;
  // Slices follow one another through a message, which nested timers would slow down.
  const channel = new MessageChannel();
  const next = () => {
    if (!stopped && !slice()) channel.port2.postMessage(null);
  };
  channel.port1.onmessage = next;
  const cancel = afterNextPaint(next);
  return () => {
    stopped = true;
    cancel();
    channel.port1.close();
  };
}
