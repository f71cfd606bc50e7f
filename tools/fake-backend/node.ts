// Puts a FakeBackend on a real socket: Node's http server in front of the
// fetch-style handler. Port 0 picks a free port.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { WebSocketServer } from "ws";
import { DroppedConnection, FakeBackend, type FakeBackendOptions } from "./backend";

export interface RunningBackend {
  backend: FakeBackend;
  url: string;
  port: number;
  close(): Promise<void>;
}

async function toRequest(req: IncomingMessage, origin: string): Promise<Request> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const headers = new Headers();
  for (const [name, value] of Object.entries(req.headers)) {
    if (Array.isArray(value)) for (const v of value) headers.append(name, v);
    else if (value !== undefined) headers.set(name, value);
  }
  const hasBody = req.method !== "GET" && req.method !== "HEAD" && chunks.length > 0;
  return new Request(new URL(req.url ?? "/", origin), {
    method: req.method ?? "GET",
    headers,
    ...(hasBody ? { body: Buffer.concat(chunks) } : {}),
  });
}

async function writeResponse(response: Response, res: ServerResponse): Promise<void> {
  res.writeHead(response.status, Object.fromEntries(response.headers));
  if (!response.body) {
    res.end();
    return;
  }
  // Written chunk by chunk, so streamed answers reach the client as they are made.
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    res.write(value);
  }
  res.end();
}

export async function startFakeBackend(options: FakeBackendOptions & { port?: number; host?: string } = {}): Promise<RunningBackend> {
  const backend = new FakeBackend(options);
  const host = options.host ?? "127.0.0.1";
  const server = createServer((req, res) => {
    void (async () => {
      try {
        // With the bound port, so addresses the backend builds from a request (the consent page) lead back here.
        const request = await toRequest(req, `http://${host}:${(server.address() as AddressInfo).port}`);
        await writeResponse(await backend.handle(request), res);
      } catch (error) {
        if (error instanceof DroppedConnection) {
          req.socket.destroy();
          return;
        }
        console.error("fake-backend ·", error);
        if (!res.headersSent) res.writeHead(500, { "content-type": "text/plain", "access-control-allow-origin": "*" });
        res.end(String(error));
      }
    })();
  });
  // The realtime socket: ws takes the upgrade, the core speaks the protocol.
  const sockets = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", `http://${host}`);
    const connection = url.pathname === "/realtime/v1/websocket" ? backend.openRealtime(url, () => undefined) : undefined;
    if (!connection) {
      socket.end("HTTP/1.1 " + (url.pathname === "/realtime/v1/websocket" ? "401 Unauthorized" : "404 Not Found") + "\r\n\r\n");
      return;
    }
    sockets.handleUpgrade(req, socket, head, (ws) => {
      connection.attach((text) => ws.send(text));
      ws.on("message", (data, isBinary) => {
        if (!isBinary) connection.receive(data.toString());
      });
      ws.on("close", () => connection.close());
      ws.on("error", () => connection.close());
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  return {
    backend,
    port,
    url: `http://${host}:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        for (const client of sockets.clients) client.terminate();
        sockets.close();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
