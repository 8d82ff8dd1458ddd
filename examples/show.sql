select [id], [customer], [city], [total], [ordered], [shipped], [paid], [item1], [item2] from [orders];
