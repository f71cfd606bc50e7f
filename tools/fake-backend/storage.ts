// The storage server at /storage/v1, as storage-js 2.109 speaks it: upload
// (multipart or raw bytes, `x-upsert`), remove (`{prefixes}`), signed links
// and the signed GET. Objects live in memory; who may touch which object is
// decided through the same row rules as the tables (rules.ts), so a gate
// added there holds for storage too.
import { isRecord, json, type Row } from "./http";
import { signJwt } from "./jwt";
import { mayRead, mayWrite } from "./rules";
import type { Caller, ProcedureContext, TableSpec } from "./types";

export const assumptions = [
  "Storage has one bucket the front end uses, `documents`; its policies (assumed) let a user write, remove and sign only objects whose first folder is their own user id.",
  "A signed link carries a token bound to the bucket, the path and an expiry; the signed GET serves the object only for an unaltered, unexpired token, with no other credential.",
  "Failures answer with storage's error body {statusCode, error, message}.",
];

export interface StoredObject {
  bytes: Uint8Array;
  contentType: string;
  owner: string | null;
  createdAt: string;
}

const BUCKETS = new Set(["documents"]);

/** An object as the row rules see it: its bucket, its name and its first folder. */
const objectSpec: TableSpec = {
  columns: {},
  primaryKey: ["bucket_id", "name"],
  read: ownFolder,
  write: ownFolder,
};

function ownFolder(ctx: ProcedureContext, row: Row): boolean {
  return ctx.user !== null && typeof row.name === "string" && row.name.split("/")[0] === ctx.user.id;
}

const storageError = (status: number, error: string, message: string) => json(status, { statusCode: String(status), error, message });

export class StorageServer {
  /** Objects by "{bucket}/{path}". */
  readonly objects = new Map<string, StoredObject>();
  private readonly secret = crypto.randomUUID();

  constructor(private readonly host: { now(): number; context(caller: Caller): ProcedureContext }) {}

  /** Puts an object straight in, past the rules (tests and the fake's own functions). */
  put(bucket: string, path: string, bytes: Uint8Array, contentType: string, owner: string | null = null): void {
    this.objects.set(`${bucket}/${path}`, { bytes, contentType, owner, createdAt: new Date(this.host.now()).toISOString() });
  }

  get(bucket: string, path: string): StoredObject | undefined {
    return this.objects.get(`${bucket}/${path}`);
  }

  async handle(request: Request, url: URL, rest: string, caller: () => Caller): Promise<Response> {
    const method = request.method;
    const signed = rest.match(/^object\/sign\/([^/]+)\/(.+)$/);
    if (signed && method === "GET") return this.signedGet(signed[1]!, decodeURIComponent(signed[2]!), url.searchParams.get("token"));
    const ctx = this.host.context(caller());
    if (!ctx.user) return storageError(403, "Unauthorized", "new row violates row-level security policy");
    if (signed && method === "POST") return this.sign(ctx, signed[1]!, decodeURIComponent(signed[2]!), request);
    const bucketOnly = rest.match(/^object\/([^/]+)$/);
    if (bucketOnly && method === "DELETE") return this.remove(ctx, bucketOnly[1]!, request);
    const object = rest.match(/^object\/([^/]+)\/(.+)$/);
    if (object && (method === "POST" || method === "PUT")) return this.upload(ctx, object[1]!, decodeURIComponent(object[2]!), request);
    return storageError(404, "not_found", "Route not found");
  }

  private allowed(ctx: ProcedureContext, bucket: string, name: string, write: boolean): boolean {
    const row = { bucket_id: bucket, name };
    return write ? mayWrite(objectSpec, ctx, row, "insert") : mayRead(objectSpec, ctx, row);
  }

  private async upload(ctx: ProcedureContext, bucket: string, path: string, request: Request): Promise<Response> {
    if (!BUCKETS.has(bucket)) return storageError(404, "Bucket not found", "Bucket not found");
    if (!this.allowed(ctx, bucket, path, true)) return storageError(403, "Unauthorized", "new row violates row-level security policy");
    const key = `${bucket}/${path}`;
    const upsert = request.method === "PUT" || request.headers.get("x-upsert") === "true";
    if (this.objects.has(key) && !upsert) return storageError(409, "Duplicate", "The resource already exists");
    if (request.method === "PUT" && !this.objects.has(key)) return storageError(404, "not_found", "Object not found");
    let bytes: Uint8Array;
    let contentType: string;
    if ((request.headers.get("content-type") ?? "").startsWith("multipart/form-data")) {
      const form = await request.formData();
      const part = [...form.values()].find((v): v is File => typeof v !== "string");
      if (!part) return storageError(400, "InvalidRequest", "No file in the upload");
      bytes = new Uint8Array(await part.arrayBuffer());
      // Hosted storage stores a multipart upload under its part's own type.
      contentType = part.type || "application/octet-stream";
    } else {
      bytes = new Uint8Array(await request.arrayBuffer());
      contentType = request.headers.get("content-type") ?? "application/octet-stream";
    }
    this.put(bucket, path, bytes, contentType, ctx.user!.id);
    return json(200, { Id: crypto.randomUUID(), Key: key });
  }

  private async remove(ctx: ProcedureContext, bucket: string, request: Request): Promise<Response> {
    const body: unknown = await request.json().catch(() => null);
    const prefixes = isRecord(body) && Array.isArray(body.prefixes) ? body.prefixes.filter((p): p is string => typeof p === "string") : [];
    const removed: Row[] = [];
    for (const name of prefixes) {
      const key = `${bucket}/${name}`;
      const object = this.objects.get(key);
      // As the policies hide them, objects of another folder are silently not removed.
      if (!object || !this.allowed(ctx, bucket, name, true)) continue;
      this.objects.delete(key);
      removed.push({
        name,
        bucket_id: bucket,
        owner: object.owner,
        created_at: object.createdAt,
        metadata: { mimetype: object.contentType, size: object.bytes.length },
      });
    }
    return json(200, removed);
  }

  private async sign(ctx: ProcedureContext, bucket: string, path: string, request: Request): Promise<Response> {
    const body: unknown = await request.json().catch(() => null);
    const expiresIn = isRecord(body) && typeof body.expiresIn === "number" && body.expiresIn > 0 ? body.expiresIn : null;
    if (expiresIn === null) return storageError(400, "InvalidRequest", "expiresIn must be a positive number");
    if (!this.objects.has(`${bucket}/${path}`) || !this.allowed(ctx, bucket, path, false)) return storageError(404, "not_found", "Object not found");
    const token = await this.token(`${bucket}/${path}`, Math.floor(this.host.now() / 1000) + expiresIn);
    return json(200, { signedURL: `/object/sign/${bucket}/${encodeURIComponent(path).replace(/%2F/g, "/")}?token=${token}` });
  }

  private token(url: string, exp: number): Promise<string> {
    return signJwt({ url, exp }, this.secret);
  }

  private async signedGet(bucket: string, path: string, token: string | null): Promise<Response> {
    const payload = token ? decodePayload(token) : null;
    // Re-signing the claims it carries must give the same token: any alteration fails.
    if (!token || !payload || typeof payload.url !== "string" || typeof payload.exp !== "number" || (await this.token(payload.url, payload.exp)) !== token)
      return storageError(400, "InvalidJWT", "invalid signature");
    if (payload.url !== `${bucket}/${path}`) return storageError(400, "InvalidSignature", "The url do not match the signature");
    if (payload.exp * 1000 <= this.host.now()) return storageError(400, "InvalidJWT", '"exp" claim timestamp check failed');
    const object = this.objects.get(`${bucket}/${path}`);
    if (!object) return storageError(404, "not_found", "Object not found");
    return new Response(object.bytes.slice().buffer, {
      status: 200,
      headers: { "content-type": object.contentType, "content-length": String(object.bytes.length) },
    });
  }
}

function decodePayload(token: string): Row | null {
  const part = token.split(".")[1];
  if (!part) return null;
  try {
    const value: unknown = JSON.parse(atob(part.replace(/-/g, "+").replace(/_/g, "/")));
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}
