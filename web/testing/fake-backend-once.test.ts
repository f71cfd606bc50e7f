// @vitest-environment node
// The local backend's idempotency keys, through `once` itself: only an answer
// of work done is kept, so a call that was refused or failed can be retried
// with its key and does its work then.
import { describe, expect, test } from "vitest";
import { FakeBackend } from "../../tools/fake-backend";
import { once } from "../../tools/fake-backend/functions/common";
import type { FunctionContext } from "../../tools/fake-backend/types";

const backend = new FakeBackend();
const ann = backend.addUser("ann@example.com", "a long password");

const call = (body: Record<string, unknown>): FunctionContext => ({
  user: ann,
  session: null,
  now: backend.now,
  rows: (table) => backend.rows(table),
  backend,
  body,
  request: new Request("http://localhost/functions/v1/send"),
});

/** A function's work that answers what `answers` says next, counting its runs. */
function work(answers: (() => Response)[]) {
  let runs = 0;
  return {
    run: () => answers[runs++]!(),
    get runs() {
      return runs;
    },
  };
}

const answer = async (response: Response) => ({ status: response.status, body: await response.text() });
const done = (text: string) => () => Response.json({ sent: text });

describe("once", () => {
  const broken = () => {
    throw new Error("broken");
  };
  test.each<[string, () => Response, string | number]>([
    ["a refusal (4xx)", () => Response.json({ error: "not yet" }, { status: 409 }), 409],
    ["a failure (5xx)", () => Response.json({ error: "down" }, { status: 503 }), 503],
    ["work that throws", broken, "broken"],
  ])("after %s, the same key runs the work again; then its answer is kept", async (_, first, outcome) => {
    const key = crypto.randomUUID();
    const body = { idempotency_key: key, to: "ben@example.com" };
    const send = work([first, done("second"), done("third")]);

    const refused = once(call(body), "send", send.run);
    if (typeof outcome === "string") await expect(refused).rejects.toThrow(outcome);
    else expect((await refused).status).toBe(outcome);

    expect(await answer(await once(call(body), "send", send.run))).toEqual({ status: 200, body: '{"sent":"second"}' });
    expect(await answer(await once(call({ to: "ben@example.com", idempotency_key: key }), "send", send.run))).toEqual({
      status: 200,
      body: '{"sent":"second"}',
    });
    expect(send.runs).toBe(2);
  });

  test("a kept answer isn't another request's: other content under the key is refused, and runs nothing", async () => {
    const key = crypto.randomUUID();
    const send = work([done("first"), done("never")]);
    await once(call({ idempotency_key: key, to: "ben@example.com" }), "send", send.run);
    const other = await once(call({ idempotency_key: key, to: "cid@example.com" }), "send", send.run);
    expect(other.status).toBe(422);
    expect(send.runs).toBe(1);
  });
});
