// The shell's Extension base class, as far as an extension's constructor uses it.
export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
        this.uuid = metadata.uuid;
    }
}
