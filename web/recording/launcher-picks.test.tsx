// Documents picked in the record dialog are linked to the new meeting; a link
// that fails is reported while the recording goes on. The picker is a double
// here, since the stand-in picker offers no documents.
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { installFakeBackend } from "../testing/fake-backend";

const picks: Record<string, "fill" | "context"> = {};
vi.mock("../documents/AttachDocumentsDialog", () => ({
  AttachDocumentsDialog: ({ open, onConfirm }: { open: boolean; onConfirm(p: Record<string, string>): void }) =>
    open ? (
      <button type="button" onClick={() => onConfirm({ ...picks })}>
        Confirm picks
      </button>
    ) : null,
}));

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useRecordLauncherStore } = await import("../shared/meetings/launcher-store");
const { useToastStore } = await import("../core/toast/store");
const { RecordLauncher } = await import("./RecordLauncher");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
afterAll(() => supabase.auth.signOut());
afterEach(() => {
  cleanup();
  backend.clearFaults();
  useToastStore.setState({ toasts: [] });
});

function Where() {
  return <div data-testid="at">{useLocation().pathname}</div>;
}

describe("linking picked documents", () => {
  test.each([
    { name: "both link", failures: 0, warning: null },
    { name: "one of two fails", failures: 1, warning: "1 of 2 couldn't be linked. The meeting is still recording." },
    { name: "both fail", failures: 2, warning: "2 of 2 couldn't be linked. The meeting is still recording." },
  ])("$name", async ({ failures, warning }) => {
    const [brief, contract] = backend.insertRows("documents", [
      { owner_id: ada.id, name: "Brief" },
      { owner_id: ada.id, name: "Contract" },
    ]);
    for (const key of Object.keys(picks)) delete picks[key];
    Object.assign(picks, { [brief!.id as string]: "context", [contract!.id as string]: "fill" });
    if (failures) backend.injectFault({ method: "PATCH", path: "/rest/v1/documents", status: 500, times: failures });
    const router = createMemoryRouter(
      [
        {
          path: "*",
          element: (
            <>
              <Where />
              <RecordLauncher />
            </>
          ),
        },
      ],
      { initialEntries: ["/"] },
    );
    render(<RouterProvider router={router} />);
    useRecordLauncherStore.getState().open("Kick-off");
    fireEvent.click(await screen.findByRole("button", { name: "Confirm picks" }));
    await waitFor(() => expect(screen.getByTestId("at").textContent).toMatch(/^\/meeting\//));
    const meetingId = screen.getByTestId("at").textContent!.slice("/meeting/".length);
    const linked = backend.rows("documents").filter((d) => d.meeting_id === meetingId);
    expect(linked).toHaveLength(2 - failures);
    if (failures === 0) expect(Object.fromEntries(linked.map((d) => [d.id, d.usage]))).toEqual(picks);
    const warnings = useToastStore.getState().toasts.filter((t) => t.title === "Some attachments didn't save");
    expect(warnings.map((t) => t.description)).toEqual(warning ? [warning] : []);
  });
});
