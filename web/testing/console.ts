// Keeps the console lines a test provokes on purpose (a logout cut off by a
// dropped connection, say) out of the run's output, and keeps them for the
// test to look at. Every other line still prints. It holds for the rest of
// the file, past `vi.restoreAllMocks()` too: the client's last requests can
// fail after the tests, as the backend closes.
type Method = "debug" | "log" | "warn" | "error";

export function quietConsole(method: Method, expected: RegExp): { lines: () => string[] } {
  const original = console[method].bind(console);
  const caught: string[] = [];
  console[method] = (...args: unknown[]) => {
    const text = args.map((a) => (a instanceof Error ? `${a.name}: ${a.message}` : String(a))).join(" ");
    if (expected.test(text)) caught.push(text);
    else original(...args);
  };
  return { lines: () => [...caught] };
}
